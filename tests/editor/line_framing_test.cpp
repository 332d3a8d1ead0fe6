#include "control/line_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zefr {
namespace {

using Kind = FramedStep::Kind;

FramedStep Command(std::string text) { return {Kind::kCommand, std::move(text)}; }
FramedStep Reply(std::string text) { return {Kind::kReply, std::move(text)}; }
FramedStep Closed(std::string why) { return {Kind::kClose, std::move(why)}; }

// The steps of `pieces` taken one after the other, then (when `ended`) the client's end.
std::vector<FramedStep> StepsOf(std::string_view token, const std::vector<std::string>& pieces,
                                bool ended = false) {
  ClientFraming framing(token);
  std::vector<FramedStep> steps;
  for (const std::string& piece : pieces) framing.Take(piece, steps);
  if (ended) framing.End(steps);
  return steps;
}

TEST(LooksLikeHttpRequest, RequestAndHeaderLinesAndNoCommand) {
  struct Case {
    std::string_view line;
    bool http;
  };
  const Case cases[] = {
      // What curl, a browser or a proxy sends first, with or without the CR.
      {"POST / HTTP/1.1\r", true},
      {"GET /index.html HTTP/1.0", true},
      {"get /", true},
      {"OPTIONS * HTTP/1.1", true},
      {"CONNECT 127.0.0.1:7777 HTTP/1.1", true},
      {"PRI * HTTP/2.0", true},
      {"PROPFIND /dav HTTP/1.1", true},
      {"BREW /pot HTTP/2", true},
      {"Host: 127.0.0.1:7777", true},
      {"content-type:text/plain", true},
      // Shaped like a header: no command is written so.
      {"RT: Now playing", true},
      // The protocol's own lines, good or bad.
      {"RT=Now playing: The Band - A Song", false},
      {"PS0=News: 9", false},
      {"STATUS", false},
      {"HELP", false},
      {"WATCH", false},
      {"AUTH s3cret", false},
      {"", false},
      {"GET", false},
      {"GET ", false},
      {": no name", false},
      {"RT=Now playing HTTP/1.1", false},
      {"RT=GET / HTTP/1.1", false},
      {"HTTP/1.1 200 OK", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeHttpRequest(c.line), c.http) << "\"" << c.line << "\"";
  }
}

TEST(ClientFraming, CutsLinesWhereverThePiecesEnd) {
  const std::vector<FramedStep> expected = {Command("RT=a"), Command(""), Command("TA=1")};
  EXPECT_EQ(StepsOf("", {"RT=a\n\nTA=1\n"}), expected);
  EXPECT_EQ(StepsOf("", {"R", "T=a\r", "\n", "\r\nTA", "=1\r\n"}), expected);
  // A last line without its end counts once the client has ended.
  EXPECT_EQ(StepsOf("", {"RT=a\n\nTA=1"}),
            std::vector<FramedStep>(expected.begin(), expected.end() - 1));
  EXPECT_EQ(StepsOf("", {"RT=a\n\nTA=1"}, true), expected);
}

TEST(ClientFraming, AnHttpRequestIsClosedBeforeAnyOfItsLinesIsACommand) {
  const std::vector<FramedStep> closed = {Closed("its first line is an HTTP request")};
  // curl -X POST --data-binary $'\nRT=Hacked\n' http://127.0.0.1:PORT/
  const std::string request =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:7777\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n"
      "Content-Length: 11\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n"
      "\nRT=Hacked\n";
  EXPECT_EQ(StepsOf("", {request}), closed);
  std::vector<std::string> bytes;
  for (char c : request) bytes.emplace_back(1, c);
  EXPECT_EQ(StepsOf("", bytes), closed);
  EXPECT_EQ(StepsOf("", {"Host: x\nRT=Hacked\n"}), closed);
  // With a token the request is no AUTH either; it is named as what it is.
  EXPECT_EQ(StepsOf("s3cret", {request}), closed);
  // Only the first line is looked at so: a later one is a command like any other.
  EXPECT_EQ(StepsOf("", {"STATUS\nGET / HTTP/1.1\n"}),
            (std::vector<FramedStep>{Command("STATUS"), Command("GET / HTTP/1.1")}));
}

TEST(ClientFraming, WithATokenTheFirstLineMustBeAuthWithIt) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<FramedStep> steps;
  };
  const Case cases[] = {
      {{"AUTH s3cret\nRT=a\n"}, {Reply("OK"), Command("RT=a")}},
      {{"au", "th  s3cret \r\n", "STATUS\n"}, {Reply("OK"), Command("STATUS")}},
      {{"AUTH s3cret\nAUTH other\nTA=1\n"},
       {Reply("OK"), Reply("ERR already authenticated"), Command("TA=1")}},
      {{"RT=a\nAUTH s3cret\n"},
       {Reply("ERR send AUTH and the token first"), Closed("no AUTH first")}},
      {{"AUTH s3cre\nRT=a\n"}, {Reply("ERR wrong token"), Closed("a wrong token")}},
      {{"AUTH s3cret2\n"}, {Reply("ERR wrong token"), Closed("a wrong token")}},
      {{"AUTH\n"}, {Reply("ERR wrong token"), Closed("a wrong token")}},
      {{"AUTH=s3cret\n"}, {Reply("OK")}},
      {{"AUTHs3cret\n"}, {Reply("ERR send AUTH and the token first"), Closed("no AUTH first")}},
      {{"\n"}, {Reply("ERR send AUTH and the token first"), Closed("no AUTH first")}},
      // A partial line is no answer yet, and the client's end makes it one.
      {{"AUTH s3c"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepsOf("s3cret", c.pieces), c.steps) << "\"" << c.pieces.front() << "\"";
  }
  EXPECT_EQ(StepsOf("s3cret", {"AUTH s3cret"}, true), std::vector<FramedStep>{Reply("OK")});
}

TEST(ClientFraming, WithoutATokenAuthIsAnsweredAndNeverACommand) {
  // A token sent where none is asked for must not reach the commands' log.
  EXPECT_EQ(StepsOf("", {"AUTH s3cret\nauth=x\nRT=a\n"}),
            (std::vector<FramedStep>{Reply("OK no token is needed here"),
                                     Reply("OK no token is needed here"), Command("RT=a")}));
}

TEST(ClientFraming, ALineTooLongIsTheLastThingTaken) {
  const std::string longest(kMaxControlLine, 'x');
  const std::vector<FramedStep> too_long = {Reply("ERR line longer than 1024 bytes"),
                                            Closed("a line longer than 1024 bytes")};
  EXPECT_EQ(StepsOf("", {"RT=" + longest.substr(3) + "\r\n"}),
            std::vector<FramedStep>{Command("RT=" + longest.substr(3))});
  // Known before its end comes, and the lines before it are taken.
  std::vector<FramedStep> expected = {Command("TA=1")};
  expected.insert(expected.end(), too_long.begin(), too_long.end());
  EXPECT_EQ(StepsOf("", {"TA=1\n", longest, "x"}), expected);
  EXPECT_EQ(StepsOf("", {"TA=1\n" + longest + "x\nTA=0\n"}), expected);
  // The CR of a CR LF is not counted, even before its LF has come.
  EXPECT_TRUE(StepsOf("", {longest + "\r"}).empty());
  ClientFraming framing;
  std::vector<FramedStep> steps;
  framing.Take(longest + "xx", steps);
  EXPECT_TRUE(framing.closed());
  framing.Take("TA=1\n", steps);
  EXPECT_EQ(steps, too_long);
}

TEST(ClientFraming, CountsCompleteLinesOnly) {
  ClientFraming framing;
  std::vector<FramedStep> steps;
  framing.Take("RT=a", steps);
  EXPECT_EQ(framing.lines(), 0u);
  framing.Take("bc\nTA", steps);
  EXPECT_EQ(framing.lines(), 1u);
  framing.Take("=1\n\n", steps);
  EXPECT_EQ(framing.lines(), 3u);
}

}  // namespace
}  // namespace zefr
