/*
 * Checks the command line parser through tables: Parse builds an argument vector and hands it to
 * ParseOptions, whose result holds options, an error or a text to print. Good rows compare the
 * whole EditorOptions, bad rows the exact message, so changing a default, a limit or a wording
 * means changing rows here. The rest covers the defaults, the help and version texts, and that
 * parsing leaves its arguments alone and can be repeated.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "version.h"

namespace zefr {
namespace {

// args is a copy, so adding the program name leaves a table row as it was. The pointers are taken
// after the insert, which may move the strings, and stay valid until the call returns. The closing
// null is not counted in the argc passed, as for main.
OptionsResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zefr");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(args.size()), argv.data());
}

// Starts from the defaults and lets change set what a row is about, so a comparison also fails
// when an option touches a field it should not. Plain function pointers suffice because the
// lambdas capture nothing.
EditorOptions With(void (*change)(EditorOptions&)) {
  EditorOptions options;
  change(options);
  return options;
}

struct GoodCase {
  std::vector<std::string> args;
  EditorOptions expected;
};

TEST(Options, GoodOptionsGiveTheirValues) {
  // Several numbers sit at the ends of their ranges: ports 1 and 65535, printer 9, idle 0 and
  // 86400. A port is read as hex only after 0x: 0x378 is 3*256 + 7*16 + 8 = 888, the default,
  // while 632 is decimal. Values may follow an = or stand as the next argument.
  const GoodCase cases[] = {
      {{}, EditorOptions{}},
      {{"--clock=utc"}, With([](EditorOptions& o) { o.clock = ClockMode::kUtc; })},
      {{"--clock=local"}, EditorOptions{}},
      {{"--charset=rds"}, With([](EditorOptions& o) { o.charset = Charset::kRds; })},
      {{"--charset=cp437"}, EditorOptions{}},
      {{"--rt-ab=B"}, With([](EditorOptions& o) { o.rt_ab = RtAbMode::kB; })},
      {{"--rt-ab=toggle"}, With([](EditorOptions& o) { o.rt_ab = RtAbMode::kToggle; })},
      {{"--rt-ab", "A"}, EditorOptions{}},
      {{"--port=0xD010"}, With([](EditorOptions& o) { o.port_address = 0xD010; })},
      {{"--port=0x378"}, With([](EditorOptions& o) { o.port_address = 888; })},
      {{"--port=632"}, With([](EditorOptions& o) { o.port_address = 632; })},
      {{"--port=65535"}, With([](EditorOptions& o) { o.port_address = 65535; })},
      {{"--port", "1"}, With([](EditorOptions& o) { o.port_address = 1; })},
      {{"--printer=9"}, With([](EditorOptions& o) { o.printer = 9; })},
      {{"--control=/run/zefr.sock"},
       With([](EditorOptions& o) { o.control_socket = "/run/zefr.sock"; })},
      {{"--control-tcp=4000"}, With([](EditorOptions& o) {
         // A port without an address means loopback, not all interfaces.
         o.control_tcp = TcpAddress{"127.0.0.1", 4000};
       })},
      {{"--control-tcp=:4000"}, With([](EditorOptions& o) {
         o.control_tcp = TcpAddress{"127.0.0.1", 4000};
       })},
      {{"--control-tcp=localhost:4000"}, With([](EditorOptions& o) {
         o.control_tcp = TcpAddress{"127.0.0.1", 4000};
       })},
      // Beyond loopback only with a token.
      {{"--control-tcp=0.0.0.0:4000", "--control-token-file=token"}, With([](EditorOptions& o) {
         o.control_tcp = TcpAddress{"0.0.0.0", 4000};
         o.control_token_file = "token";
       })},
      {{"--control-tcp=127.0.0.2:4000"}, With([](EditorOptions& o) {
         o.control_tcp = TcpAddress{"127.0.0.2", 4000};
       })},
      {{"--control=z.sock", "--control-group=rds-playout"}, With([](EditorOptions& o) {
         o.control_socket = "z.sock";
         o.control_group = "rds-playout";
       })},
      {{"--control-idle=0"}, With([](EditorOptions& o) { o.control_idle = 0; })},
      {{"--control-idle", "86400"}, With([](EditorOptions& o) { o.control_idle = 86400; })},
      {{"--control-tcp=[::1]:65535"}, With([](EditorOptions& o) {
         // The brackets keep the colons of an IPv6 address apart from the one before the port;
         // they are not stored.
         o.control_tcp = TcpAddress{"::1", 65535};
       })},
      {{"--headless", "--control=z.sock", "--min-upload-interval=0"}, With([](EditorOptions& o) {
         o.headless = true;
         o.control_socket = "z.sock";
         o.min_upload_interval = 0;
       })},
      {{"--export"}, With([](EditorOptions& o) { o.export_pages = true; })},
      {{"--import", "pages.txt"}, With([](EditorOptions& o) { o.import_file = "pages.txt"; })},
      {{"--import=-"}, With([](EditorOptions& o) { o.import_file = "-"; })},
      {{"--min-upload-interval=3600"},
       With([](EditorOptions& o) { o.min_upload_interval = 3600; })},
      {{"--ready-timeout=60"}, With([](EditorOptions& o) { o.ready_timeout = 60; })},
      {{"--send=z.sock", "RT=Now playing: A - B", "TA=1"}, With([](EditorOptions& o) {
         o.send_socket = "z.sock";
         o.send_commands = {"RT=Now playing: A - B", "TA=1"};
       })},
      {{"--send-tcp=[::1]:4000", "--", "--STATUS"}, With([](EditorOptions& o) {
         // -- ends the options, so a command may begin with dashes. The -- itself is not stored as
         // a command.
         o.send_tcp = TcpAddress{"::1", 4000};
         o.send_commands = {"--STATUS"};
       })},
      {{"--control-token-file=t", "--send-tcp=192.0.2.7:4000", "STATUS"},
       With([](EditorOptions& o) {
         // The token file is the one option these rows combine with sending; --headless or
         // --control beside --send is an error.
         o.control_token_file = "t";
         o.send_tcp = TcpAddress{"192.0.2.7", 4000};
         o.send_commands = {"STATUS"};
       })},
      {{"--send-tcp", "4000", "STATUS", "--help"}, With([](EditorOptions& o) {
         // The first command ends the options too: --help after STATUS is stored as a command and
         // does not ask for the help text.
         o.send_tcp = TcpAddress{"127.0.0.1", 4000};
         o.send_commands = {"STATUS", "--help"};
       })},
      {{"--link=gpio", "--gpio=gpiochip0:17,27,22", "--gpio-ready=inverted"},
       With([](EditorOptions& o) {
         o.link = "gpio";
         o.gpio = "gpiochip0:17,27,22";
         o.gpio_ready = "inverted";
       })},
      {{"--link=sim"}, With([](EditorOptions& o) { o.link = "sim"; })},
      // The link from the environment, the lines from the command line.
      {{"--gpio=0:GPIO17,GPIO27,GPIO22"},
       With([](EditorOptions& o) { o.gpio = "0:GPIO17,GPIO27,GPIO22"; })},
      // The last of a repeated option counts.
      {{"--printer=3", "--printer=4"}, With([](EditorOptions& o) { o.printer = 4; })},
      {{"--"}, EditorOptions{}},
  };
  for (const GoodCase& c : cases) {
    const OptionsResult result = Parse(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args.front();
    // The streamed message is evaluated only on failure; for a result that holds options, the get
    // of OptionsError would throw.
    ASSERT_TRUE(std::holds_alternative<EditorOptions>(result))
        << shown << ": " << std::get<OptionsError>(result).message;
    EXPECT_EQ(std::get<EditorOptions>(result), c.expected) << shown;
  }
}

TEST(Options, DefaultsAreTheEditorsBehaviourWithoutOptions) {
  // The values are written out here because rows above compare against EditorOptions{} itself: a
  // changed default could pass there and fails here.
  const EditorOptions options = std::get<EditorOptions>(Parse({}));
  EXPECT_EQ(options.clock, ClockMode::kLocal);
  EXPECT_EQ(options.charset, Charset::kCp437);
  EXPECT_EQ(options.rt_ab, RtAbMode::kA);
  EXPECT_EQ(options.port_address, 888u);
  EXPECT_EQ(options.printer, 0);
  EXPECT_FALSE(options.control_socket || options.control_tcp || options.import_file);
  EXPECT_FALSE(options.headless || options.export_pages);
  EXPECT_EQ(options.min_upload_interval, 10);
  EXPECT_EQ(options.ready_timeout, 15);
  EXPECT_FALSE(options.control_token_file || options.control_group);
  EXPECT_EQ(options.control_idle, 60);
  EXPECT_FALSE(options.link || options.gpio || options.gpio_ready);
}

struct BadCase {
  std::vector<std::string> args;
  std::string message;
};

TEST(Options, BadOptionsGiveOneLineNamingThem) {
  // Port rows step just past the limit (65536, and 0x10000, which is the same number), leave out
  // the digits after 0x, add a sign or a suffix, or exceed 64 bits. The 108-byte socket path is
  // one byte too long, since on Linux sun_path has 108 bytes and the last is kept for the closing
  // zero. A local --control socket does not lift the need for a token on an outside address. The
  // empty --control-group stands beside --control, so that only its value is at fault.
  const BadCase cases[] = {
      {{"--clock=gmt"}, "--clock: 'gmt' is not local or utc"},
      {{"--charset=latin1"}, "--charset: 'latin1' is not cp437 or rds"},
      {{"--rt-ab=a"}, "--rt-ab: 'a' is not A, B or toggle"},
      {{"--port=0"}, "--port: '0' is not a port address from 1 to 65535 (decimal or 0x hex)"},
      {{"--port=65536"},
       "--port: '65536' is not a port address from 1 to 65535 (decimal or 0x hex)"},
      {{"--port=0x10000"},
       "--port: '0x10000' is not a port address from 1 to 65535 (decimal or 0x hex)"},
      {{"--port=0x"}, "--port: '0x' is not a port address from 1 to 65535 (decimal or 0x hex)"},
      {{"--port=-1"}, "--port: '-1' is not a port address from 1 to 65535 (decimal or 0x hex)"},
      {{"--port=+888"}, "--port: '+888' is not a port address from 1 to 65535 (decimal or 0x hex)"},
      {{"--port=378h"}, "--port: '378h' is not a port address from 1 to 65535 (decimal or 0x hex)"},
      {{"--port=99999999999999999999999"},
       "--port: '99999999999999999999999' is not a port address from 1 to 65535 (decimal or 0x "
       "hex)"},
      {{"--printer=10"}, "--printer: '10' is not a printer number from 0 to 9"},
      {{"--link=lpt"}, "--link: 'lpt' is not ppdev, gpio or sim"},
      {{"--gpio=gpiochip0"},
       "--gpio: 'gpiochip0' is not the chip and its lines, CHIP:CLOCK,DATA,READY"},
      {{"--gpio-ready=yes"}, "--gpio-ready: 'yes' is not normal or inverted"},
      {{"--link=sim", "--gpio=gpiochip0:17,27,22"},
       "--gpio and --gpio-ready go with --link=gpio, not --link=sim"},
      {{"--printer=0x1"}, "--printer: '0x1' is not a printer number from 0 to 9"},
      {{"--printer="}, "--printer: '' is not a printer number from 0 to 9"},
      {{"--control="}, "--control: '' is not a socket path of 1 to 107 bytes"},
      {{"--control=" + std::string(108, 's')},
       "--control: '" + std::string(108, 's') + "' is not a socket path of 1 to 107 bytes"},
      {{"--control-tcp=host.example:4000"},
       "--control-tcp: 'host.example:4000' is not PORT or ADDRESS:PORT (a numeric address, port "
       "1 to 65535)"},
      {{"--control-tcp=127.0.0.1:0"},
       "--control-tcp: '127.0.0.1:0' is not PORT or ADDRESS:PORT (a numeric address, port 1 to "
       "65535)"},
      {{"--control-tcp=[::1]4000"},
       "--control-tcp: '[::1]4000' is not PORT or ADDRESS:PORT (a numeric address, port 1 to "
       "65535)"},
      {{"--control-tcp=127.0.0.1:"},
       "--control-tcp: '127.0.0.1:' is not PORT or ADDRESS:PORT (a numeric address, port 1 to "
       "65535)"},
      {{"--control-tcp=0.0.0.0:4000"},
       "--control-tcp=0.0.0.0:4000 listens beyond loopback and needs --control-token-file"},
      {{"--control-tcp=[::]:4000"},
       "--control-tcp=[::]:4000 listens beyond loopback and needs --control-token-file"},
      {{"--control-tcp=192.0.2.7:4000", "--control=z.sock"},
       "--control-tcp=192.0.2.7:4000 listens beyond loopback and needs --control-token-file"},
      {{"--control-token-file="}, "--control-token-file: '' is not a file name"},
      {{"--control-group=rds-playout"},
       "--control-group is the group of the socket of --control, which is not given"},
      {{"--control=z.sock", "--control-group="},
       "--control-group: '' is not a group name or number"},
      {{"--control-idle=-1"}, "--control-idle: '-1' is not a number of seconds from 0 to 86400"},
      {{"--control-idle=86401"},
       "--control-idle: '86401' is not a number of seconds from 0 to 86400"},
      {{"--min-upload-interval=-5"},
       "--min-upload-interval: '-5' is not a number of seconds from 0 to 86400"},
      {{"--min-upload-interval=1.5"},
       "--min-upload-interval: '1.5' is not a number of seconds from 0 to 86400"},
      {{"--ready-timeout=0"}, "--ready-timeout: '0' is not a number of seconds from 1 to 3600"},
      {{"--import"}, "option '--import' needs a value"},
      {{"--port"}, "option '--port' needs a value"},
      {{"--headless=yes"}, "option '--headless' takes no value"},
      {{"--speed=fast"}, "unknown option '--speed'"},
      {{"-x"}, "unknown option '-x'"},
      {{"pages.txt"}, "unexpected argument 'pages.txt'"},
      {{"--", "--help"}, "unexpected argument '--help'"},
      {{"--export", "--import", "p.txt"}, "--headless, --export and --import exclude each other"},
      {{"--headless", "--export"}, "--headless, --export and --import exclude each other"},
      {{"--send=z.sock"}, "--send needs one or more commands after the options"},
      {{"--send-tcp=4000"}, "--send-tcp needs one or more commands after the options"},
      {{"--send=z.sock", "--send-tcp=4000", "STATUS"}, "--send and --send-tcp exclude each other"},
      {{"--send=z.sock", "--headless", "STATUS"}, "--send and --send-tcp take no other option"},
      {{"--control=z.sock", "--send=z.sock", "STATUS"},
       "--send and --send-tcp take no other option"},
      {{"--send=z.sock", "RT=two\nTA=1"}, "a command to send holds a line end"},
      {{"--send="}, "--send: '' is not a socket path of 1 to 107 bytes"},
      {{"--send-tcp=localhost"},
       "--send-tcp: 'localhost' is not PORT or ADDRESS:PORT (a numeric address, port 1 to 65535)"},
      // A bad value is reported even when --help is asked for as well.
      {{"--help", "--port=0x"},
       "--port: '0x' is not a port address from 1 to 65535 (decimal or 0x hex)"},
  };
  for (const BadCase& c : cases) {
    const OptionsResult result = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<OptionsError>(result)) << c.args.front();
    const std::string& message = std::get<OptionsError>(result).message;
    EXPECT_EQ(message, c.message);
    // The message already equals the row's text, so this holds the table to a rule: no row may
    // expect a message of two lines, not even the one whose command contains a line end.
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

TEST(Options, HelpAndVersionGiveTheirText) {
  // --help wins over other options as long as their values are good; the last bad row shows the
  // opposite case.
  const OptionsResult help = Parse({"--control=z.sock", "--help"});
  ASSERT_TRUE(std::holds_alternative<OptionsText>(help));
  EXPECT_EQ(std::get<OptionsText>(help).text, UsageText());
  // The = belongs to the search text: --control= is not found inside --control-tcp=, so the plain
  // option needs its own entry in the usage text.
  for (const char* option :
       {"--clock=", "--charset=", "--rt-ab=", "--port=", "--printer=", "--control=",
        "--control-tcp=", "--control-token-file=", "--control-group=", "--control-idle=",
        "--min-upload-interval=", "--ready-timeout=", "--headless", "--export", "--import FILE",
        "--send=SOCKET COMMAND...", "--send-tcp=[ADDRESS:]PORT COMMAND...", "--version"}) {
    EXPECT_NE(UsageText().find(option), std::string::npos) << option;
  }

  const OptionsResult version = Parse({"--version"});
  ASSERT_TRUE(std::holds_alternative<OptionsText>(version));
  EXPECT_EQ(std::get<OptionsText>(version).text, std::string("zefr ") + STATION_VERSION + "\n");
  // Written out beside the check against STATION_VERSION, so that a new version must be entered
  // here as well.
  EXPECT_EQ(std::get<OptionsText>(version).text, "zefr 1.1.0\n");
}

TEST(Options, ArgumentsAreLeftInTheirOrderAndParsingAgainGivesTheSame) {
  // The stray word stands between two options because a parser built on GNU getopt_long would by
  // default move it to the end of argv.
  std::vector<std::string> args = {"zefr", "--printer=2", "stray", "--headless"};
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  // The copy holds pointers, so the comparison below is of order and identity, not of the
  // characters.
  const std::vector<const char*> before = argv;
  const OptionsResult first = ParseOptions(4, argv.data());
  EXPECT_EQ(argv, before);
  const OptionsResult second = ParseOptions(4, argv.data());
  ASSERT_TRUE(std::holds_alternative<OptionsError>(first));
  // The get on second throws if the second parse gave anything but an error, which fails the test
  // as well. State kept between calls, such as a position in argv, would show here.
  EXPECT_EQ(std::get<OptionsError>(first).message, std::get<OptionsError>(second).message);
}

}  // namespace
}  // namespace zefr
