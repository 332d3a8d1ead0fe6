// The client side of the control interface, for people and scripts:
//
//   zefr --send=zefr.sock 'RT=Now playing: The Band - A Song' TA=1
//
// sends each command in turn on one connection, prints each answer on its
// own line and tells by its status whether every answer was OK.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "options.h"

namespace zefr {

// Where the editor listens: its Unix socket or its TCP address.
struct SendTarget {
  std::optional<std::string> unix_path;
  std::optional<TcpAddress> tcp;

  bool operator==(const SendTarget&) const = default;
};

inline constexpr int kSendAllOk = 0;
inline constexpr int kSendNotAllOk = 1;  // an ERR answer, or no answer at all

// The longest an answer may be awaited: an editor at the terminal answers
// only once its line editor or picker has closed.
inline constexpr std::chrono::seconds kSendPatience{30};

// Sends `commands` (each without its line end) one after the other, each once
// the answer to the one before has come, and writes each answer with a line
// end on `out`. A target that cannot be reached, a connection that ends or an
// answer that does not come within `patience` is one line on `err`
// ("zefr: ..."), and no more commands are sent. Returns kSendAllOk when
// every answer was "OK" or "OK <detail>", else kSendNotAllOk. A `token` goes
// first with AUTH (for an editor that asks for one); its answer is not
// written, and one that is not OK ends the run before any command. When the
// last command is WATCH and every answer was OK, each event line that comes
// afterwards is written too, until the editor closes the connection.
int SendCommands(const SendTarget& target, std::span<const std::string> commands, std::FILE* out,
                 std::FILE* err, std::chrono::milliseconds patience = kSendPatience,
                 const std::optional<std::string>& token = std::nullopt);

}  // namespace zefr
