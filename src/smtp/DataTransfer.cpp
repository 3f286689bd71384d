#include "smtp/DataTransfer.h"

#include "PlatformSystem.h"
#include "smtp/DataEncoder.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>

#include <algorithm>
#include <thread>

namespace tessaline {
namespace smtp {

namespace {

// The data goes out in pieces no larger than the step in which the host is told of
// it; while the server takes nothing, the host hears again at this interval.
const std::size_t kDataPiece = 64 * 1024;
const auto kWatchInterval = std::chrono::milliseconds(250);
// Where the system does not tell what the server has acknowledged, the bytes it may
// buffer for the connection are bounded instead: otherwise megabytes (4 MB measured
// under wine) would count as taken before the server has read them, and its reply
// to the end of data, due within the time limit, would wait behind all of them.
const std::size_t kUnacknowledgedBound = 4 * kDataPiece;

// One data transfer: how far it has got and when it last moved.
struct Transfer {
    Socket& socket;
    const Progress* progress;
    std::chrono::seconds limit;
    std::uint64_t total = 0;
    std::uint64_t sent = 0;     // written to the connection
    std::uint64_t told = 0;     // the count progress was last told
    Clock::time_point moved = Clock::now();
    bool queueKnown = false;    // the system tells how much the server has not acknowledged
    std::size_t queued = 0;     // ... and that was the amount at the last look
    bool handedOver = false;    // the final line goes out: too late to cancel
};

// The data goes out on a non-blocking socket, whatever way the data ends: a send
// returns at once with what it took, and waiting is done by a poll with a short
// limit. A blocking send with a short send time limit would do the same on Linux,
// but a Windows socket whose send timed out is in an undefined state: a slice that
// ran out could lose or repeat bytes of the message.
struct Unblocked {
    Socket& socket;
    unsigned timeout;
    Unblocked(Socket& connection, unsigned seconds) : socket(connection), timeout(seconds)
    {
        try {
            socket.SetSendLimit(0);
        } catch (const std::exception& e) {
            throw WireFailure(e.what());
        }
    }
    ~Unblocked()
    {
        try {
            socket.SetSendLimit(timeout);
        } catch (...) {
            // A connection that cannot be set back is broken: the next call says so.
        }
    }
    Unblocked(const Unblocked&) = delete;
    Unblocked& operator=(const Unblocked&) = delete;
};

// What the server has acknowledged counts as movement too: when the kernel's
// buffer is full, that is the only sign that a slow server still reads.
void Watch(Transfer& t)
{
    std::size_t queued = 0;
    if (platform::UnacknowledgedBytes(t.socket.Handle(), &queued)) {
        if (t.queueKnown && queued < t.queued)
            t.moved = Clock::now();
        t.queueKnown = true;
        t.queued = queued;
    }
    if (Clock::now() - t.moved >= t.limit)
        throw TransferEnded("the server took no data for " + std::to_string(t.limit.count()) +
                            (t.limit.count() == 1 ? " second" : " seconds"));
    if (!t.progress)
        return;
    // The host is told what has reached the server, not what sits in our kernel's
    // buffer (megabytes, on a fast machine with a slow line). Under TLS the queue
    // counts record overhead too, so the figure can lag a little, never run ahead;
    // it never goes back. A jump is told in steps of a piece, as the contract says.
    std::uint64_t reached = t.sent;
    if (t.queueKnown)
        reached = t.sent > t.queued ? t.sent - t.queued : 0;
    reached = std::max(reached, t.told);
    do {
        t.told = std::min(reached, t.told + kDataPiece);
        if (!(*t.progress)(t.told, t.total) && !t.handedOver)
            throw TransferEnded("cancelled");
    } while (t.told < reached);
}

// Every byte of the data but its final line leaves through here, in order: the one
// place where progress is counted and a transfer stopped. Each send takes what
// fits, at once; when it took nothing, a poll waits for room no longer than the
// watch interval. Under TLS a write that could not finish says what it waits for,
// and must be repeated with the same bytes, which this loop does: data and size are
// unchanged until it has taken the whole piece.
void SendWatched(const char* data, std::size_t size, Transfer& t)
{
    using Poco::Net::SecureStreamSocket;
    while (size > 0) {
        int n;
        try {
            n = Retrying([&] { return t.socket.Send(data, std::min(size, kDataPiece)); });
            if (n == 0)
                throw Poco::IOException("connection closed");
        } catch (const Poco::IOException& e) {
            // Without TLS a full buffer is the error "would block".
            if (e.code() != POCO_EAGAIN && e.code() != POCO_EWOULDBLOCK)
                throw;
            n = SecureStreamSocket::ERR_SSL_WANT_WRITE;
        }
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            t.sent += static_cast<std::size_t>(n);
            t.moved = Clock::now();
        }
        Watch(t);
        if (n < 0) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t.moved + t.limit - Clock::now());
            const auto wait = std::max(std::min(left, std::chrono::microseconds(kWatchInterval)),
                                       std::chrono::microseconds(1000));
            t.socket.socket.poll(Poco::Timespan(wait.count()), n == SecureStreamSocket::ERR_SSL_WANT_READ
                                                                   ? Poco::Net::Socket::SELECT_READ
                                                                   : Poco::Net::Socket::SELECT_WRITE);
        }
    }
}

// Waits until no more than `bound` bytes written are unacknowledged, watching as
// while writing; where the system cannot tell, there is nothing to wait for. The
// pauses are short: on a fast link the acknowledgements come within milliseconds.
void Drain(Transfer& t, std::size_t bound)
{
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        Watch(t);
        if (!t.queueKnown || t.queued <= bound)
            return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(4));
    }
}

// Once the last byte is with the system, the server's reply is what is waited for:
// a poll for it returns as it comes. Meanwhile the host still hears how much has
// reached the server, and a server that takes nothing ends the transfer, as while
// writing. Where the system cannot tell what is unacknowledged, or nothing is, the
// reply's own time limit takes over at once.
void AwaitReply(Transfer& t)
{
    for (;;) {
        Watch(t);
        if (!t.queueKnown || t.queued == 0)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t.moved + t.limit - Clock::now());
        const auto wait =
            std::max(std::min(left, std::chrono::microseconds(kWatchInterval)), std::chrono::microseconds(1000));
        if (t.socket.socket.poll(Poco::Timespan(wait.count()), Poco::Net::Socket::SELECT_READ))
            return;
    }
}

}  // namespace

void SendMessageData(Socket& socket, unsigned timeoutSeconds, const MessageWriter& write, const Progress* progress,
                     std::uint64_t total)
{
    Transfer transfer{socket, progress, std::chrono::seconds(timeoutSeconds)};
    transfer.total = total;
    platform::BoundUnacknowledged(socket.Handle(), kUnacknowledgedBound);
    auto send = [&transfer](const char* bytes, std::size_t size) {
        try {
            SendWatched(bytes, size, transfer);
        } catch (const TransferEnded&) {
            throw;
        } catch (const std::exception& e) {
            throw WireFailure(e.what());
        }
    };
    DataEncoder data(send);
    Unblocked unblocked(socket, timeoutSeconds);
    write(data);
    data.FinishLines();
    // Where a cancel may come, the final line waits until no more than a piece is
    // on its way: the system may hold megabytes of a photo, which a cancel must
    // still be able to stop. Not until the last byte is acknowledged: that wait is
    // the receiver's delayed ACK, about 40 ms per message on loopback, 42 of the
    // 46 ms a small mail took. From here on no cancel counts.
    if (transfer.progress)
        Drain(transfer, kDataPiece);
    transfer.handedOver = true;
    send(".\r\n", 3);
    AwaitReply(transfer);
    transfer.total = transfer.sent;
    if (transfer.progress)
        (*transfer.progress)(transfer.total, transfer.total);
}

std::string EncodeData(const std::string& message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 32 + 8);
    DataEncoder data([&out](const char* bytes, std::size_t size) { out.append(bytes, size); });
    data.Write(message.data(), message.size());
    data.Finish();
    return out;
}

DataSize MeasureData(const MessageWriter& write)
{
    DataSize size;
    DataEncoder data([&size](const char*, std::size_t bytes) { size.wire += bytes; }, DataEncoder::kDefaultCapacity,
                     DataEncoder::Form::kCount);
    write(data);
    data.Finish();
    size.wire += data.Skipped();
    // The wire has every doubled dot and the end-of-data line on top of the message.
    size.message = size.wire - data.DoubledDots() - 3;
    return size;
}

DataSize MeasureData(const std::string& message)
{
    return MeasureData([&message](mime::Output& out) { out.Write(message.data(), message.size()); });
}

}  // namespace smtp
}  // namespace tessaline
