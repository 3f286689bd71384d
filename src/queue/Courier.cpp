#include "queue/Courier.h"

#include "mime/Message.h"
#include "smtp/Dialogue.h"

#include <exception>

namespace tessaline {
namespace queue {

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The messages of one round share one session: one connection, one TLS handshake
// and one login for all of them, opened at the first message. The stored bytes
// already are the wire's text (CR LF line ends), so the data encoder only doubles
// leading dots.
class SessionCourier : public Courier {
public:
    SessionCourier(const smtp::Connection& connection, const std::string& password, const std::string& token)
        : itsSession(connection, password, token)
    {
    }
    ~SessionCourier() override { itsSession.Close(); }

    Verdict Send(const std::string& from, const std::vector<std::string>& recipients,
                 const std::string& utf8Address, const std::string& bytes) override
    {
        try {
            if (!itsSession.IsOpen()) {
                const std::string why = itsSession.Open().reason;
                if (!why.empty())
                    return Verdict{Verdict::kTemporary, why, true};
            }
            return Classify(itsSession
                                .Send(from, recipients, utf8Address,
                                      [&bytes](mime::Output& out) { out.Write(bytes.data(), bytes.size()); })
                                .reason);
        } catch (const std::exception& e) {
            return Verdict{Verdict::kTemporary, std::string("delivery failed: ") + e.what(), false};
        }
    }

private:
    smtp::Session itsSession;
};

}  // namespace

Verdict Classify(const std::string& reason)
{
    if (reason.empty())
        return Verdict{};
    static const char* const kMessageSteps[] = {"MAIL FROM:", "RCPT TO:", "DATA ", "end of data "};
    for (const char* step : kMessageSteps)
        if (StartsWith(reason, step))
            return Verdict{reason.find(" refused: 5") != std::string::npos ? Verdict::kPermanent : Verdict::kTemporary,
                           reason, false};
    if (StartsWith(reason, "the message is "))   // larger than the server takes
        return Verdict{Verdict::kPermanent, reason, false};
    if (StartsWith(reason, "delivery failed: "))
        return Verdict{Verdict::kTemporary, reason, false};
    return Verdict{Verdict::kTemporary, reason, true};
}

std::unique_ptr<Courier> MakeCourier(const smtp::Connection& connection, const std::string& password,
                                     const std::string& token)
{
    return std::make_unique<SessionCourier>(connection, password, token);
}

}  // namespace queue
}  // namespace tessaline
