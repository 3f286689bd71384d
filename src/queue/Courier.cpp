#include "queue/Courier.h"

#include "mime/Message.h"
#include "smtp/Dialogue.h"

#include <exception>

namespace tessaline {
namespace queue {

namespace {

// The messages of one round share one session: one connection, one TLS handshake
// and one login for all of them, opened at the first message. The stored bytes
// already are the wire's text (CR LF line ends), so the data encoder only doubles
// leading dots.
class SessionCourier : public Courier {
public:
    SessionCourier(const smtp::Connection& connection, smtp::Credentials credentials)
        : itsSession(connection, std::move(credentials))
    {
    }
    ~SessionCourier() override { itsSession.Close(); }

    Verdict Send(const std::string& from, const std::vector<std::string>& recipients,
                 const std::string& utf8Address, const std::string& bytes) override
    {
        try {
            if (!itsSession.IsOpen()) {
                const smtp::Outcome opened = itsSession.Open();
                if (opened.Failed())
                    return Verdict{Verdict::kTemporary, opened.reason, true, opened.kind, opened.step};
            }
            return Classify(itsSession.Send(from, recipients, smtp::Needs{utf8Address, std::string()}, [&bytes](mime::Output& out) {
                out.Write(bytes.data(), bytes.size());
            }));
        } catch (const std::exception& e) {
            return Verdict{Verdict::kTemporary, std::string("delivery failed: ") + e.what(), false,
                           PFailureKind::kInternal, PFailureStep::kNone};
        }
    }

private:
    smtp::Session itsSession;
};

}  // namespace

Verdict Classify(const smtp::Outcome& outcome)
{
    if (!outcome.Failed())
        return Verdict{};
    if (outcome.OfMessage())
        return Verdict{outcome.kind == PFailureKind::kRefused ? Verdict::kPermanent : Verdict::kTemporary,
                       outcome.reason, false, outcome.kind, outcome.step};
    // Something unforeseen inside the library says nothing about the server.
    const bool serverWide = outcome.kind != PFailureKind::kInternal;
    return Verdict{Verdict::kTemporary, outcome.reason, serverWide, outcome.kind, outcome.step};
}

std::unique_ptr<Courier> MakeCourier(const smtp::Connection& connection, smtp::Credentials credentials)
{
    return std::make_unique<SessionCourier>(connection, std::move(credentials));
}

}  // namespace queue
}  // namespace tessaline
