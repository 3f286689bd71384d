// The message data after DATA: sent as it is written, with progress, cancel and a
// limit for a standstill.
//
// The bytes go to the server as they come (DataEncoder: CR LF line ends, dots
// doubled), never as one whole copy, in pieces of at most kDataPiece, on a
// non-blocking socket, the final ".\r\n" right behind the last of them. Progress,
// when given, is told how much has reached the server (where the system says;
// otherwise how much was written) after every piece, in steps of at most
// kDataPiece, every kWatchInterval while the server takes nothing, and once more
// with sent == total when the server has it all. The time limit holds for a
// standstill, not for the transfer: a server that takes nothing for that long ends
// it, one that reads slowly is waited for.
//
// Cancel: returning false from progress ends the transfer (the connection is then
// reset, and the server never sees the end of the data) until the final line is
// handed to the system. With progress, the final line waits until no more than
// kDataPiece of the data before it is unacknowledged (a message that small goes
// out whole at once), then follows at once; from then on the answers are too
// late to count, and the message goes on whole. Without progress nothing can
// cancel, and the final line goes right behind the rest. Waiting until every byte
// before it is acknowledged would keep a cancel possible to the very end, but
// that wait is the receiver's delayed ACK: about 40 ms per message on loopback,
// most of the time a small mail takes.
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

// Sends the message and the final ".\r\n" over the open socket, and returns when
// the server's reply is there to read or nothing is left unacknowledged; total is
// the wire size progress counts against (0 when there is no progress). Throws TransferEnded,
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
