/*
 * Runs single command lines against a set of default pages and compares the reply line, the flags
 * of the reply and the pages afterwards. Most tests go through RunControlLine, which takes a line
 * as a client sends it; one calls ApplyControlCommand directly with values that the parser would
 * have refused. Commands work on the page that PAGE last selected, so within a test the order of
 * lines matters wherever the page set is kept. What STATUS reports about uploads and the air comes
 * from the ControlStatus passed in, not from the pages.
 */
#include "control/control_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "default_pages.h"
#include "pages/store.h"

namespace zefr {
namespace {

// A page keeps its texts at full width, filled up with blanks, so a short text compares equal only
// after the same padding. A text longer than the width would be cut here.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// One line with the reply it must give, whether it asks for an upload, and the same change made
// directly on the pages.
struct Case {
  std::string line;
  std::string reply;
  bool upload;
  std::function<void(PageSet&)> change;  // what the command does to default pages
};

// Stands for a refused line as well as for an accepted one that sets what the defaults already
// hold, such as "TA = 0 " or "PTY=0".
void NoChange(PageSet&) {}

TEST(ControlCommand, EachCommandItsReplyAndItsChange) {
  // Lengths count after conversion: "…" becomes three dots, so 62 x and "…" make 65 characters and
  // lose one dot, while 61 x and "…" make exactly 64. The page stores single-byte characters ("Ö"
  // as \x99), and one it cannot hold becomes "?", as in "€uro". An upload is expected even where
  // the value stays the same; HELP and all errors ask for none.
  const Case cases[] = {
      {"RT=Now playing: Ölvis", "OK", true,
       [](PageSet& p) { p.Current().RT.Assign("Now playing: \x99lvis"); }},
      {"RT=" + std::string(64, 'x'), "OK", true,
       [](PageSet& p) { p.Current().RT.Assign(std::string(64, 'x')); }},
      {"RT=" + std::string(60, 'x') + "abcdefgh", "OK cut to 64 characters (68 given)", true,
       [](PageSet& p) { p.Current().RT.Assign(std::string(60, 'x') + "abcd"); }},
      // The cut counts the characters after typography took its plain form.
      {"RT=" + std::string(62, 'x') + "…", "OK cut to 64 characters (65 given)", true,
       [](PageSet& p) { p.Current().RT.Assign(std::string(62, 'x') + ".."); }},
      {"RT=" + std::string(61, 'x') + "…", "OK", true,
       [](PageSet& p) { p.Current().RT.Assign(std::string(61, 'x') + "..."); }},
      {"RT=", "OK", true, [](PageSet& p) { p.Current().RT.Assign(""); }},
      {"RT=  two  =  signs  ", "OK", true,
       [](PageSet& p) { p.Current().RT.Assign("  two  =  signs  "); }},
      {"RT=tab\there\r", "OK", true, [](PageSet& p) { p.Current().RT.Assign("tabhere"); }},
      {"rt=lower case name", "OK", true,
       [](PageSet& p) { p.Current().RT.Assign("lower case name"); }},
      {"PS0=RADIO 1", "OK", true, [](PageSet& p) { p.Current().PS0.Assign("RADIO 1"); }},
      {"PS1=TRAFFIC NEWS", "OK cut to 8 characters (12 given)", true,
       [](PageSet& p) { p.Current().PS1.Assign("TRAFFIC "); }},
      {"PS0=€uro", "OK", true, [](PageSet& p) { p.Current().PS0.Assign("?uro"); }},
      {"TA=1", "OK", true, [](PageSet& p) { p.Current().TA.Assign("1"); }},
      {"TA = 0 ", "OK", true, NoChange},
      {"TP=0", "OK", true, [](PageSet& p) { p.Current().TP.Assign("0"); }},
      {"PTY=Pop M", "OK", true, [](PageSet& p) { p.Current().PTY.Assign("K"); }},
      {"PTY=rock m", "OK", true, [](PageSet& p) { p.Current().PTY.Assign("L"); }},
      {"PTY=M.O.R. M", "OK", true, [](PageSet& p) { p.Current().PTY.Assign("M"); }},
      {"PTY=1", "OK", true, [](PageSet& p) { p.Current().PTY.Assign("B"); }},
      {"PTY=15", "OK", true, [](PageSet& p) { p.Current().PTY.Assign("P"); }},
      {"PTY=31", "OK", true, [](PageSet& p) { p.Current().PTY.Assign("Q"); }},
      {"PTY=0", "OK", true, NoChange},
      {"PAGE=7", "OK page 7", true, [](PageSet& p) { p.current = 7; }},
      {"UPLOAD", "OK", true, NoChange},
      {"upload\r", "OK", true, NoChange},
      {"HELP",
       "OK commands: RT=text PS0=text PS1=text TA=0|1 TP=0|1 PTY=name|number PAGE=1..9 "
       "UPLOAD STATUS WATCH HELP",
       false, NoChange},
      // Errors change nothing and ask for no upload.
      {"", "ERR empty line (try HELP)", false, NoChange},
      {"\r", "ERR empty line (try HELP)", false, NoChange},
      {"XYZ=1", "ERR unknown command \"XYZ\" (try HELP)", false, NoChange},
      {"RADIOTEXT=x", "ERR unknown command \"RADIOTEXT\" (try HELP)", false, NoChange},
      {"=x", "ERR unknown command \"\" (try HELP)", false, NoChange},
      {std::string(40, 'Q') + "\n=1",
       "ERR unknown command \"" + std::string(24, 'Q') + "...\" (try HELP)", false, NoChange},
      {"RT", "ERR RT needs a value: RT=...", false, NoChange},
      {"UPLOAD=now", "ERR UPLOAD takes no value", false, NoChange},
      {"TA=2", "ERR TA takes 0 or 1, not \"2\"", false, NoChange},
      {"TP=", "ERR TP takes 0 or 1, not \"\"", false, NoChange},
      {"TA=yes\x1b", "ERR TA takes 0 or 1, not \"yes\"", false, NoChange},
      {"PTY=16", "ERR no programme type \"16\" (a name such as Pop M, or 0 to 15 or 31)", false,
       NoChange},
      {"PTY=Jazz", "ERR no programme type \"Jazz\" (a name such as Pop M, or 0 to 15 or 31)", false,
       NoChange},
      {"PTY=100", "ERR no programme type \"100\" (a name such as Pop M, or 0 to 15 or 31)", false,
       NoChange},
      {"PAGE=0", "ERR PAGE takes 1 to 9, not \"0\"", false, NoChange},
      {"PAGE=10", "ERR PAGE takes 1 to 9, not \"10\"", false, NoChange},
  };
  // Each case starts from fresh pages, so the rows do not depend on each other and can be moved or
  // added freely.
  for (const Case& c : cases) {
    PageSet pages = DefaultPages();
    PageSet expected = DefaultPages();
    // The expected pages get their change through Assign, so padding is the same on both sides and
    // the comparison needs no widths.
    c.change(expected);
    const ControlReply reply = RunControlLine(pages, c.line, ControlStatus{});
    EXPECT_EQ(reply.line, c.reply) << c.line;
    EXPECT_EQ(reply.upload, c.upload) << c.line;
    EXPECT_EQ(pages.current, expected.current) << c.line;
    // All pages are compared, not just the current one, so a command that writes to a wrong page
    // fails here. Pages count from 1.
    for (int p = 1; p <= kPageCount; ++p) {
      EXPECT_EQ(pages.Page(p), expected.Page(p)) << c.line << ", page " << p;
    }
  }
}

TEST(ControlCommand, CommandsChangeTheCurrentPageOnly) {
  PageSet pages = DefaultPages();
  RunControlLine(pages, "PAGE=4", {});
  RunControlLine(pages, "RT=on page four", {});
  RunControlLine(pages, "TA=1", {});
  EXPECT_EQ(pages.current, 4);
  EXPECT_EQ(pages.Page(4).RT, Padded("on page four", 64));
  EXPECT_EQ(pages.Page(4).TA, "1");
  // Page 1 was current until "PAGE=4"; the later commands must leave it exactly as the defaults
  // have it.
  EXPECT_EQ(pages.Page(1), DefaultPages().Page(1));
}

// A changed traffic flag is the one upload that the spacing does not hold back.
TEST(ControlCommand, OnlyAChangedTrafficFlagIsTraffic) {
  PageSet pages = DefaultPages();  // TA 0, TP 1
  // The lines run on one page set, so each result depends on those before. The first "TA=1"
  // changes the flag from 0 and is traffic; the second finds 1 already there and is not. The last
  // "TA=0" is traffic again because the flag still stands at 1.
  const std::pair<const char*, bool> lines[] = {
      {"TA=0", false}, {"TA=1", true},         {"TA=1", false},   {"TP=1", false}, {"TP=0", true},
      {"RT=x", false}, {"PS1=TRAFFIC", false}, {"UPLOAD", false}, {"TA=0", true},
  };
  for (const auto& [line, traffic] : lines) {
    const ControlReply reply = RunControlLine(pages, line, {});
    EXPECT_TRUE(reply.upload) << line;
    EXPECT_EQ(reply.traffic, traffic) << line;
  }
}

TEST(ControlCommand, StatusTellsPagePsRadiotextFlagsAndTheLastUpload) {
  PageSet pages = DefaultPages();
  RunControlLine(pages, "PTY=Rock M", {});
  // With an empty ControlStatus the upload, running, pending and onair parts fall back to "none"
  // or "no".
  EXPECT_EQ(RunControlLine(pages, "STATUS", {}).line,
            "OK page=1 PS0=\"FM RADIO\" PS1=\"Traffic\" RT=\"" + std::string(kCreditLine) +
                "\" TA=0 TP=1 PTY=\"Rock M\" CT=0 AB=A upload=none running=no pending=no "
                "onair=none");

  RunControlLine(pages, "PAGE=2", {});
  // The text is stored in the single-byte characters of the page and must come back from STATUS as
  // the same UTF-8, without the blanks that fill the field up to 64.
  RunControlLine(pages, "RT=Grüße ╔", {});
  ControlStatus given;
  given.ab_flag = 'B';
  given.last_upload_time = "2026-12-24 21:00:05";
  // The line break must turn into a blank: an answer is a single line, and a break inside it would
  // look to the client like the start of another answer.
  given.last_upload_result = "OK\nsent";
  const ControlReply status = RunControlLine(pages, "status", given);
  EXPECT_EQ(status.line,
            "OK page=2 PS0=\"\" PS1=\"\" RT=\"Grüße ╔\" TA=0 TP=1 PTY=\"none\" CT=0 AB=B "
            "upload=\"2026-12-24 21:00:05 OK sent\" running=no pending=no onair=none");
  EXPECT_FALSE(status.upload);
}

// What is on air stays apart from what has been commanded since; a load that
// runs and an upload that waits say since when; quotes and backslashes in
// texts are escaped.
TEST(ControlCommand, StatusTellsWhatIsOnAirApartFromWhatWasCommanded) {
  PageSet pages = DefaultPages();
  ControlStatus given;
  // Taken before the RT command below, so the onair part still shows the credit line while the
  // first part shows the new text. The AB flag differs too: A as commanded, B on air. The '1'
  // appears as "clock=yes".
  given.on_air = OnAirState{1, pages.Page(1), 'B', '1', "2026-12-24 21:00:01"};
  given.running_since = "2026-12-24 21:00:03";
  given.pending_since = "2026-12-24 21:00:04";
  RunControlLine(pages, "RT=Say \"hi\" \\ bye", {});
  EXPECT_EQ(RunControlLine(pages, "STATUS", given).line,
            "OK page=1 PS0=\"FM RADIO\" PS1=\"Traffic\" RT=\"Say \\\"hi\\\" \\\\ bye\" TA=0 TP=1 "
            "PTY=\"none\" CT=0 AB=A upload=none running=\"2026-12-24 21:00:03\" "
            "pending=\"2026-12-24 21:00:04\" onair: page=1 PS0=\"FM RADIO\" PS1=\"Traffic\" RT=\"" +
                std::string(kCreditLine) +
                "\" TA=0 TP=1 PTY=\"none\" CT=0 AB=B clock=yes time=\"2026-12-24 21:00:01\"");
}

TEST(ControlCommand, WatchAsksForTheEvents) {
  PageSet pages = DefaultPages();
  // WATCH only sets a flag in the reply; the code that serves the connection has to act on it.
  const ControlReply reply = RunControlLine(pages, "watch", {});
  EXPECT_TRUE(reply.watch);
  EXPECT_FALSE(reply.upload);
  EXPECT_TRUE(reply.line.starts_with("OK watching")) << reply.line;
  EXPECT_EQ(RunControlLine(pages, "WATCH=1", {}).line, "ERR WATCH takes no value");
}

TEST(ControlCommand, AValueTheParserNeverGivesIsRefused) {
  // These commands skip the parser, so ApplyControlCommand has to check values itself before it
  // writes. For kPty the value is the key letter, not a name; the keys run from A to Q, which
  // makes "R" the first one outside.
  for (const ControlCommand& bad :
       {ControlCommand{ControlVerb::kPage, "0"}, ControlCommand{ControlVerb::kPage, ""},
        ControlCommand{ControlVerb::kTa, "x"}, ControlCommand{ControlVerb::kPty, "R"}}) {
    PageSet pages = DefaultPages();
    const ControlReply reply = ApplyControlCommand(pages, bad, {});
    EXPECT_TRUE(reply.line.starts_with("ERR")) << bad.value;
    EXPECT_FALSE(reply.upload);
    EXPECT_EQ(pages.current, 1);
    EXPECT_EQ(pages.Page(1), DefaultPages().Page(1));
  }
}

// Numbers 0 to 15 map to the letters A to P in order, so 7 gives H, and 31 gives Q. Names match
// without regard to case or outer blanks, but only as a whole: "Pop" does not find "Pop M". The
// number with twenty digits does not fit 64 bits and must be refused, not wrapped.
TEST(ControlCommand, PtyNamesAndNumbersCoverTheTable) {
  EXPECT_EQ(PtyKeyFromText("none"), 'A');
  EXPECT_EQ(PtyKeyFromText("ALERT"), 'Q');
  EXPECT_EQ(PtyKeyFromText("  classics "), 'O');
  EXPECT_EQ(PtyKeyFromText("7"), 'H');
  EXPECT_EQ(PtyKeyFromText("07"), 'H');
  EXPECT_EQ(PtyKeyFromText(""), std::nullopt);
  EXPECT_EQ(PtyKeyFromText("Pop"), std::nullopt);
  EXPECT_EQ(PtyKeyFromText("-1"), std::nullopt);
  EXPECT_EQ(PtyKeyFromText("99999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace zefr
