// The message data after DATA: sent as it is written, with progress, cancel and a
// limit for a standstill.
//
// The bytes go to the server as they come (DataEncoder: CR LF line ends, dots
// doubled), never as one whole copy, in pieces of at most kDataPiece, on a
// non-blocking socket. Progress, when given, is told how much has reached the
// server (where the system says; otherwise how much was written) after every
// piece, in steps of at most kDataPiece, every kWatchInterval while the server
// takes nothing, and once more with sent == total after the final ".". The final
// line waits until the server has acknowledged everything before it, so that up to
// then returning false from progress cancels cleanly. The time limit holds for a
// standstill, not for the transfer: a server that takes nothing for that long ends
// it, one that reads slowly is waited for.
#ifndef TESSALINE_SMTP_DATATRANSFER_H
#define TESSALINE_SMTP_DATATRANSFER_H

#include "smtp/Socket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tessaline {
namespace mime {
class Output;
}
namespace smtp {

// Writes a whole message to the output given (mime::Entity::Write, say).
using MessageWriter = std::function<void(mime::Output& out)>;
// Told how many bytes of the data have reached the server, of how many; false cancels.
using Progress = std::function<bool(std::uint64_t sent, std::uint64_t total)>;

// The transfer ended on our side: cancelled ("cancelled"), or the server took
// nothing for the time limit. The text is the whole reason.
struct TransferEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The connection failed while the data went out, told apart from a failure of the
// message's own writing (which passes as it was thrown).
struct WireFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sends the message and the final ".\r\n" over the open socket; total is the wire
// size progress counts against (0 when there is no progress). Throws TransferEnded,
// WireFailure or what write threw; the socket is then in the middle of the data,
// and the caller resets it, so that the server never takes a part for the whole.
// The socket's send limit is timeoutSeconds again afterwards.
void SendMessageData(Socket& socket, unsigned timeoutSeconds, const MessageWriter& write, const Progress* progress,
                     std::uint64_t total);

// The data as it goes on the wire after DATA: CR LF line ends, dots doubled,
// terminated by ".\r\n".
std::string EncodeData(const std::string& message);
// The sizes of a message without sending it: `message` counts CR LF line ends and
// no doubled dots (what SIZE declares); `wire` is EncodeData's length. The writer's
// message is written once into a counter, nothing of it kept.
struct DataSize {
    std::uint64_t message = 0;
    std::uint64_t wire = 0;
};
DataSize MeasureData(const std::string& message);
DataSize MeasureData(const MessageWriter& write);

}  // namespace smtp
}  // namespace tessaline

#endif
