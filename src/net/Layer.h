// One layer of a connection: TCP at the bottom, then a proxy's tunnel where one is
// set, then TLS where asked. Each layer is set up over the one below it once that
// one stands, and speaks only to it (a proxy's handshake goes through the layer
// below, TLS asks the layer below for the stream to wrap): a protocol above sees
// the top layer only and never knows how many lie beneath.
//
// A layer belongs to one connection (net/Connection.h), which owns the layers and
// keeps each alive for as long as the one above it. One thread at a time.
#ifndef TESSALINE_NET_LAYER_H
#define TESSALINE_NET_LAYER_H

#include "net/Wait.h"

#include <Poco/Net/StreamSocket.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace tessaline {
namespace net {

// Looks up a host's name (the first hop's, and the server's where socks5://
// resolves it here; an address is never looked up): the address as text, or ""
// with *why. A discovery's named DNS
// servers are one (platform/Dns.h); empty: the system's resolver.
using Resolve = std::function<std::string(const std::string& host, std::string* why)>;

// Where setting up a connection failed.
enum class SetupStep {
    kResolve,        // the host's name (the server's, or the proxy's) did not resolve
    kConnect,        // TCP: refused, unreachable, no answer in time
    kProxy,          // the proxy refused the tunnel, ended it, went silent, or spoke nonsense
    kProxyLogin,     // the proxy refused the user name and password
};

// A connection that could not be set up: the reason, worded for LastError (never
// with a secret), and its step.
struct SetupFailure : std::runtime_error {
    SetupFailure(SetupStep at, const std::string& reason) : std::runtime_error(reason), step(at) {}
    SetupStep step;
};

class Layer {
public:
    virtual ~Layer() = default;
    // Sets the layer up, over the layer below (standing already). Throws
    // SetupFailure, or Cancelled when wait's cancel says so; every wait ends at
    // wait's deadline.
    virtual void Connect(const Wait& wait) = 0;
    // One send of up to size bytes, as the stream's blocking mode and send limit
    // allow: the count taken. Throws Poco's exceptions.
    virtual int Send(const char* data, int size) = 0;
    // Up to size bytes, waiting at most until deadline: the count, 0 when the far
    // side has ended the stream. Throws Poco::TimeoutException at the deadline.
    virtual int Receive(char* data, int size, Clock::time_point deadline) = 0;
    // Bytes that can be read without waiting (counting those TLS has decrypted).
    virtual int Available() = 0;
    // Ends this layer and the ones below. With abort: at once, no TLS close alert,
    // and a reset, so that the kernel throws away what is still queued. Throws nothing.
    virtual void Shutdown(bool abort) = 0;
    // The socket the layer's bytes travel on, for what waits on it (poll, the
    // send queue): TCP's own, a tunnel's the one below (a tunnel adds no framing
    // once it stands), TLS its own over it.
    virtual Poco::Net::StreamSocket& Stream() = 0;
};

// Sends all of it through layer, within the stream's send limit.
void SendAll(Layer& layer, const char* data, std::size_t size);
// Up to size bytes from layer, waiting until wait's deadline and asking its cancel
// between slices: the count, 0 when the far side ended the stream. Throws
// Poco::TimeoutException, Cancelled.
int ReceiveWaiting(Layer& layer, char* data, int size, const Wait& wait);

}  // namespace net
}  // namespace tessaline

#endif
