// The C interface takes handles as pointers a C host may mix up: a server list where
// a mail is wanted (a cast, a wrong variable, a freed handle) once read far past the
// list's end. Every entry point that takes a handle is called here with a handle of
// another kind in each handle position, the others right: it refuses with
// TESSALINE_E_ARGUMENT (or gives NULL, or does nothing), and the handle passed
// keeps its own state.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "TestEnv.h"
#include "tessaline.h"

namespace {

using tessaline::test::ScopedTestEnv;

// One handle of each kind, and another kind's handle to pass as each.
struct Handles {
    // The handles in this first group are the right ones. Own passes them beside a foreign handle
    // in calls that take several, and the test searches them for the reason of a refusal, since a
    // call may leave it on the right handle it was given.
    tessaline_mail* mail = nullptr;
    tessaline_servers* servers = nullptr;
    // Has no Own: in the table no settings handle is passed beside a foreign one. It is still
    // among the handles searched for a reason.
    tessaline_settings* settings = nullptr;
    tessaline_session* session = nullptr;
    tessaline_queue* queue = nullptr;
    // Filled by a discovery that fails on its address yet still gives a handle, so it has to be
    // freed like the others. It has no Own either.
    tessaline_discovery* discovery = nullptr;
    // Another handle of each kind, passed only in the wrong place, so that it can
    // be seen to stay as it was.
    tessaline_mail* spareMail = nullptr;
    // Stands in for a mail. A spare is needed because tessaline_mail_send with a wrong mail also
    // gets the right server list: if both were the same handle, a reason written to the right one
    // would look like damage to the foreign one.
    tessaline_servers* spareServers = nullptr;
    // Stands in for a queue.
    tessaline_settings* spareSettings = nullptr;
    // Stands in for a settings handle.
    tessaline_session* spareSession = nullptr;
    // Stands in for both a session and a discovery handle, which is why five spares are enough for
    // six kinds.
    tessaline_queue* spareQueue = nullptr;
    // This and the fields after it only receive output. They give the calls real places to write
    // to, so that a null output pointer is not a second mistake beside the foreign handle. Their
    // values are not checked, so one field can serve many rows, and
    // tessaline_mail_photo_display_size even gets u32 for both width and height.
    uint32_t u32 = 0;
    // Receives the entry's number in the three tessaline_queue_add rows.
    uint64_t u64 = 0;
    int i = 0;
    // Goes with text in the tessaline_mail_build row, the one call here that gives back a buffer
    // and its length.
    size_t size = 0;
    char* text = nullptr;
    // Separate from text because tessaline_settings_get_text wants the address of a pointer to
    // const char, and the address of a char* does not convert to that.
    const char* constText = nullptr;

    // The right handle of type H. Only declared here: the specializations below are the whole set,
    // so a row that asks for a kind without one, such as Own<tessaline_settings>, fails to link
    // instead of passing something unexpected.
    template <class H> H* Own();
    // A spare handle of another kind, cast as the C host's mistake casts it.
    template <class H> H* Foreign();
};

// H is not written out in these specializations; the compiler takes it from the return type, here
// tessaline_mail. They stand before the table because a specialization must be declared before the
// first use that would instantiate it.
template <> tessaline_mail* Handles::Own()
{
    return mail;
}
template <> tessaline_servers* Handles::Own()
{
    return servers;
}
template <> tessaline_session* Handles::Own()
{
    return session;
}
// The queue is a right handle in rows such as tessaline_queue_send with a wrong server list, where
// the queue argument itself must give no cause for refusal.
template <> tessaline_queue* Handles::Own()
{
    return queue;
}
// The handle kinds are unrelated types, so only reinterpret_cast turns one pointer into the other.
// The handle must really be of another kind, and ForeignFor has to name the same spare for the
// same kind: change the two together.
template <> tessaline_discovery* Handles::Foreign()
{
    return reinterpret_cast<tessaline_discovery*>(spareQueue);
}
// Mail and server list stand in for each other: a mail position gets spareServers, and a server
// position gets spareMail.
template <> tessaline_mail* Handles::Foreign()
{
    return reinterpret_cast<tessaline_mail*>(spareServers);
}
template <> tessaline_servers* Handles::Foreign()
{
    return reinterpret_cast<tessaline_servers*>(spareMail);
}
// Settings, session and queue stand in for each other in a ring: settings gets the session,
// session gets the queue, and queue gets the settings.
template <> tessaline_settings* Handles::Foreign()
{
    return reinterpret_cast<tessaline_settings*>(spareSession);
}
// Uses the same spareQueue as the discovery kind, so the rows of both kinds watch the reason of
// one handle.
template <> tessaline_session* Handles::Foreign()
{
    return reinterpret_cast<tessaline_session*>(spareQueue);
}
template <> tessaline_queue* Handles::Foreign()
{
    return reinterpret_cast<tessaline_queue*>(spareSettings);
}

// What a row must show. kArgument wants the status and a reason that speaks of the handle's kind;
// kNull wants a null pointer. kNoCrash is for calls that return nothing or a plain value: the
// value is not judged, only that the call comes back and leaves the foreign handle's reason alone.
enum class Expect { kArgument, kNull, kNoCrash };
// The run-time twin of the type given to Foreign<H>. A row states the kind twice, once here and
// once in its lambda, and the two must agree. A row marked kMail that called
// Foreign<tessaline_servers>() would pass spareMail while the test watched spareServers.
enum class Wanted { kMail, kServers, kSettings, kSession, kQueue, kDiscovery };

// One row of the table. The rows are brace-initialized by position, so the order of these fields
// is the order of the values in each row.
struct Call {
    // Used only to label a failure; it does not choose what is called, the lambda does. The same
    // name may stand in several rows, one for each handle position.
    const char* function;
    Wanted wanted;  // the kind of handle the call is given another kind's in place of
    Expect expect;
    // Takes the handles by non-const reference because some calls write into the output fields.
    // The lambdas capture nothing, so the handles they use are those the loop passes in. In a
    // kNoCrash row the returned value is ignored.
    std::function<int(Handles&)> run;  // the status, or 0/1 for NULL/not NULL
};

// The handle Foreign gives in place of one of kind wanted.
const void* ForeignFor(const Handles& h, Wanted wanted)
{
    // Mirrors the Foreign specializations as untyped pointers, which lets the loop look up the
    // reason of the passed handle without knowing its type. There is no default case, so a
    // compiler that warns about unhandled enumerators can point here when a kind is added.
    switch (wanted) {
        case Wanted::kMail:
            return h.spareServers;
        case Wanted::kServers:
            return h.spareMail;
        case Wanted::kSettings:
            return h.spareSession;
        case Wanted::kSession:
            return h.spareQueue;
        case Wanted::kQueue:
            return h.spareSettings;
        case Wanted::kDiscovery:
            return h.spareQueue;
    }
    // Not reached for the kinds listed; it gives the function a value to return on every path.
    return nullptr;
}

}  // namespace

TEST(CapiForeignHandle, EveryEntryPointRefusesAHandleOfAnotherKind)
{
    // Created first and so destroyed last: it is still there when the handles are freed at the end
    // of the body.
    ScopedTestEnv env(true);
    // Holds raw pointers and has no destructor, so what is created below is released by the
    // explicit calls at the end of the test. The creation calls are ASSERTs because a handle that
    // was not made would turn the rows using it into tests of a null pointer.
    Handles h;
    ASSERT_EQ(tessaline_mail_new(TESSALINE_MAIL_PHOTO, &h.mail), TESSALINE_OK);
    ASSERT_EQ(tessaline_servers_new(&h.servers), TESSALINE_OK);
    ASSERT_EQ(tessaline_settings_new(&h.settings), TESSALINE_OK);
    ASSERT_EQ(tessaline_session_new(&h.session), TESSALINE_OK);
    ASSERT_EQ(tessaline_queue_new(&h.queue), TESSALINE_OK);
    // The spares are made the same way as the right handles, so each is a live handle that is
    // wrong only in its kind.
    ASSERT_EQ(tessaline_mail_new(TESSALINE_MAIL_PHOTO, &h.spareMail), TESSALINE_OK);
    ASSERT_EQ(tessaline_servers_new(&h.spareServers), TESSALINE_OK);
    ASSERT_EQ(tessaline_settings_new(&h.spareSettings), TESSALINE_OK);
    ASSERT_EQ(tessaline_session_new(&h.spareSession), TESSALINE_OK);
    ASSERT_EQ(tessaline_queue_new(&h.spareQueue), TESSALINE_OK);
    // Not an address: a discovery handle made without asking anything.
    ASSERT_EQ(tessaline_servers_discover("x", nullptr, nullptr, nullptr, &h.discovery), TESSALINE_E_ADDRESS);
    // Each row makes one call with exactly one foreign handle. A function that takes several
    // handles has a row for each position: tessaline_queue_add has three, with the queue, the mail
    // and the server list wrong in turn. Getters of text are reduced to 0 for NULL and 1 for
    // anything else, and calls without a result return 0. A new entry point is covered only once
    // it has its rows here.
    const Call calls[] = {
        {"tessaline_mail_free", Wanted::kMail, Expect::kNoCrash, [](Handles& h) { tessaline_mail_free(h.Foreign<tessaline_mail>()); return 0; }},
        {"tessaline_mail_kind_of", Wanted::kMail, Expect::kNoCrash, [](Handles& h) { (void)tessaline_mail_kind_of(h.Foreign<tessaline_mail>()); return 0; }},
        {"tessaline_mail_set_to", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_to(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_to", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_to(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_set_from", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_from(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_from", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_from(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_set_subject", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_subject(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_subject", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_subject(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_set_cc", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_cc(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_cc", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_cc(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_set_bcc", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_bcc(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_bcc", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_bcc(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_set_date", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_date(h.Foreign<tessaline_mail>(), 1); }},
        {"tessaline_mail_date", Wanted::kMail, Expect::kNoCrash, [](Handles& h) { (void)tessaline_mail_date(h.Foreign<tessaline_mail>()); return 0; }},
        {"tessaline_mail_date_text", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_date_text(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_set_body", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_body(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_body", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_body(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_set_trace", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_trace(h.Foreign<tessaline_mail>(), nullptr, nullptr); }},
        {"tessaline_mail_set_progress", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_progress(h.Foreign<tessaline_mail>(), nullptr, nullptr); }},
        {"tessaline_mail_send", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_send(h.Foreign<tessaline_mail>(), h.Own<tessaline_servers>()); }},
        {"tessaline_mail_send", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_mail_send(h.Own<tessaline_mail>(), h.Foreign<tessaline_servers>()); }},
        {"tessaline_mail_send_message", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_send_message(h.Foreign<tessaline_mail>(), h.Own<tessaline_servers>(), "x", 1, 1); }},
        {"tessaline_mail_send_message", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_mail_send_message(h.Own<tessaline_mail>(), h.Foreign<tessaline_servers>(), "x", 1, 1); }},
        {"tessaline_mail_build", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_build(h.Foreign<tessaline_mail>(), &h.text, &h.size); }},
        {"tessaline_mail_write", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_write(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_set_template_id", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_template_id(h.Foreign<tessaline_mail>(), 1, 1); }},
        {"tessaline_mail_set_template_file", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_template_file(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_template_id", Wanted::kMail, Expect::kNoCrash, [](Handles& h) { (void)tessaline_mail_template_id(h.Foreign<tessaline_mail>()); return 0; }},
        {"tessaline_mail_html_file", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_html_file(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_start_body", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_start_body(h.Foreign<tessaline_mail>()); }},
        {"tessaline_mail_add_body", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_add_body(h.Foreign<tessaline_mail>(), 'x') == nullptr ? 0 : 1; }},
        {"tessaline_mail_update_body", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_update_body(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_stop_body", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_stop_body(h.Foreign<tessaline_mail>()); }},
        {"tessaline_mail_update_placeholder", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_update_placeholder(h.Foreign<tessaline_mail>(), 1, 1); }},
        {"tessaline_mail_placeholder_width", Wanted::kMail, Expect::kNoCrash, [](Handles& h) { (void)tessaline_mail_placeholder_width(h.Foreign<tessaline_mail>()); return 0; }},
        {"tessaline_mail_placeholder_height", Wanted::kMail, Expect::kNoCrash, [](Handles& h) { (void)tessaline_mail_placeholder_height(h.Foreign<tessaline_mail>()); return 0; }},
        {"tessaline_mail_set_text_alternative", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_set_text_alternative(h.Foreign<tessaline_mail>(), 1); }},
        {"tessaline_mail_text_alternative", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_text_alternative(h.Foreign<tessaline_mail>(), &h.i); }},
        {"tessaline_mail_photo_file", Wanted::kMail, Expect::kNull, [](Handles& h) { return tessaline_mail_photo_file(h.Foreign<tessaline_mail>()) == nullptr ? 0 : 1; }},
        {"tessaline_mail_insert_photo", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_insert_photo(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_insert_prepared_photo", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_insert_prepared_photo(h.Foreign<tessaline_mail>(), "x", 1, 1, 1, 1); }},
        {"tessaline_mail_insert_default_photo", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_insert_default_photo(h.Foreign<tessaline_mail>(), "x"); }},
        {"tessaline_mail_photo_display_size", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_mail_photo_display_size(h.Foreign<tessaline_mail>(), "x", &h.u32, &h.u32); }},
        {"tessaline_servers_free", Wanted::kServers, Expect::kNoCrash, [](Handles& h) { tessaline_servers_free(h.Foreign<tessaline_servers>()); return 0; }},
        {"tessaline_servers_count", Wanted::kServers, Expect::kNoCrash, [](Handles& h) { (void)tessaline_servers_count(h.Foreign<tessaline_servers>()); return 0; }},
        {"tessaline_servers_address", Wanted::kServers, Expect::kNull, [](Handles& h) { return tessaline_servers_address(h.Foreign<tessaline_servers>()) == nullptr ? 0 : 1; }},
        {"tessaline_servers_port", Wanted::kServers, Expect::kNoCrash, [](Handles& h) { (void)tessaline_servers_port(h.Foreign<tessaline_servers>()); return 0; }},
        {"tessaline_servers_priority", Wanted::kServers, Expect::kNoCrash, [](Handles& h) { (void)tessaline_servers_priority(h.Foreign<tessaline_servers>()); return 0; }},
        {"tessaline_servers_security", Wanted::kServers, Expect::kNull, [](Handles& h) { return tessaline_servers_security(h.Foreign<tessaline_servers>()) == nullptr ? 0 : 1; }},
        {"tessaline_servers_user", Wanted::kServers, Expect::kNull, [](Handles& h) { return tessaline_servers_user(h.Foreign<tessaline_servers>()) == nullptr ? 0 : 1; }},
        {"tessaline_servers_ca_file", Wanted::kServers, Expect::kNull, [](Handles& h) { return tessaline_servers_ca_file(h.Foreign<tessaline_servers>()) == nullptr ? 0 : 1; }},
        {"tessaline_servers_timeout", Wanted::kServers, Expect::kNoCrash, [](Handles& h) { (void)tessaline_servers_timeout(h.Foreign<tessaline_servers>()); return 0; }},
        {"tessaline_servers_set", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_set(h.Foreign<tessaline_servers>(), "x", 1, 1, "x", "x", "x"); }},
        {"tessaline_servers_clean", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_clean(h.Foreign<tessaline_servers>()); }},
        {"tessaline_servers_probe", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_probe(h.Foreign<tessaline_servers>()); }},
        {"tessaline_servers_find", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_find(h.Foreign<tessaline_servers>()); }},
        {"tessaline_servers_set_password", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_set_password(h.Foreign<tessaline_servers>(), "x"); }},
        {"tessaline_servers_set_access_token", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_set_access_token(h.Foreign<tessaline_servers>(), "x"); }},
        {"tessaline_servers_proxy", Wanted::kServers, Expect::kNull, [](Handles& h) { return tessaline_servers_proxy(h.Foreign<tessaline_servers>()) == nullptr ? 0 : 1; }},
        {"tessaline_servers_set_proxy", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_set_proxy(h.Foreign<tessaline_servers>(), ""); }},
        {"tessaline_servers_set_default_proxy", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_set_default_proxy(h.Foreign<tessaline_servers>(), ""); }},
        {"tessaline_servers_set_proxy_password", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_set_proxy_password(h.Foreign<tessaline_servers>(), "x"); }},
        {"tessaline_servers_remember_password", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_remember_password(h.Foreign<tessaline_servers>(), "x"); }},
        {"tessaline_servers_forget_login", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_forget_login(h.Foreign<tessaline_servers>()); }},
        {"tessaline_servers_has_stored_login", Wanted::kServers, Expect::kNoCrash, [](Handles& h) { return tessaline_servers_has_stored_login(h.Foreign<tessaline_servers>()); }},
        {"tessaline_servers_set_oauth", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_set_oauth(h.Foreign<tessaline_servers>(), "", "", "", "", ""); }},
        {"tessaline_servers_sign_in", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_servers_sign_in(h.Foreign<tessaline_servers>(), 0, nullptr, nullptr, 1); }},
        {"tessaline_discovery_free", Wanted::kDiscovery, Expect::kNoCrash, [](Handles& h) { tessaline_discovery_free(h.Foreign<tessaline_discovery>()); return 0; }},
        {"tessaline_discovery_count", Wanted::kDiscovery, Expect::kNoCrash, [](Handles& h) { (void)tessaline_discovery_count(h.Foreign<tessaline_discovery>()); return 0; }},
        {"tessaline_discovery_source", Wanted::kDiscovery, Expect::kNull, [](Handles& h) { return tessaline_discovery_source(h.Foreign<tessaline_discovery>(), 0) == nullptr ? 0 : 1; }},
        {"tessaline_discovery_host", Wanted::kDiscovery, Expect::kNull, [](Handles& h) { return tessaline_discovery_host(h.Foreign<tessaline_discovery>(), 0) == nullptr ? 0 : 1; }},
        {"tessaline_discovery_port", Wanted::kDiscovery, Expect::kNoCrash, [](Handles& h) { (void)tessaline_discovery_port(h.Foreign<tessaline_discovery>(), 0); return 0; }},
        {"tessaline_discovery_security", Wanted::kDiscovery, Expect::kNull, [](Handles& h) { return tessaline_discovery_security(h.Foreign<tessaline_discovery>(), 0) == nullptr ? 0 : 1; }},
        {"tessaline_discovery_user", Wanted::kDiscovery, Expect::kNull, [](Handles& h) { return tessaline_discovery_user(h.Foreign<tessaline_discovery>(), 0) == nullptr ? 0 : 1; }},
        {"tessaline_discovery_methods", Wanted::kDiscovery, Expect::kNull, [](Handles& h) { return tessaline_discovery_methods(h.Foreign<tessaline_discovery>(), 0) == nullptr ? 0 : 1; }},
        {"tessaline_discovery_oauth", Wanted::kDiscovery, Expect::kNull, [](Handles& h) { return tessaline_discovery_oauth(h.Foreign<tessaline_discovery>(), 0, "issuer") == nullptr ? 0 : 1; }},
        {"tessaline_discovery_needs_confirmation", Wanted::kDiscovery, Expect::kNoCrash, [](Handles& h) { (void)tessaline_discovery_needs_confirmation(h.Foreign<tessaline_discovery>(), 0); return 0; }},
        {"tessaline_discovery_passed", Wanted::kDiscovery, Expect::kNoCrash, [](Handles& h) { (void)tessaline_discovery_passed(h.Foreign<tessaline_discovery>(), 0); return 0; }},
        {"tessaline_discovery_probe", Wanted::kDiscovery, Expect::kNull, [](Handles& h) { return tessaline_discovery_probe(h.Foreign<tessaline_discovery>(), 0) == nullptr ? 0 : 1; }},
        {"tessaline_discovery_log", Wanted::kDiscovery, Expect::kNull, [](Handles& h) { return tessaline_discovery_log(h.Foreign<tessaline_discovery>()) == nullptr ? 0 : 1; }},
        {"tessaline_discovery_store", Wanted::kDiscovery, Expect::kArgument, [](Handles& h) { return tessaline_discovery_store(h.Foreign<tessaline_discovery>(), 0, 1); }},
        {"tessaline_session_free", Wanted::kSession, Expect::kNoCrash, [](Handles& h) { tessaline_session_free(h.Foreign<tessaline_session>()); return 0; }},
        {"tessaline_session_open", Wanted::kSession, Expect::kArgument, [](Handles& h) { return tessaline_session_open(h.Foreign<tessaline_session>(), h.Own<tessaline_servers>()); }},
        {"tessaline_session_open", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_session_open(h.Own<tessaline_session>(), h.Foreign<tessaline_servers>()); }},
        {"tessaline_session_send", Wanted::kSession, Expect::kArgument, [](Handles& h) { return tessaline_session_send(h.Foreign<tessaline_session>(), h.Own<tessaline_mail>()); }},
        {"tessaline_session_send", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_session_send(h.Own<tessaline_session>(), h.Foreign<tessaline_mail>()); }},
        {"tessaline_session_close", Wanted::kSession, Expect::kArgument, [](Handles& h) { return tessaline_session_close(h.Foreign<tessaline_session>()); }},
        {"tessaline_session_is_open", Wanted::kSession, Expect::kNoCrash, [](Handles& h) { (void)tessaline_session_is_open(h.Foreign<tessaline_session>()); return 0; }},
        {"tessaline_session_answered", Wanted::kSession, Expect::kNoCrash, [](Handles& h) { (void)tessaline_session_answered(h.Foreign<tessaline_session>()); return 0; }},
        {"tessaline_session_set_trace", Wanted::kSession, Expect::kArgument, [](Handles& h) { return tessaline_session_set_trace(h.Foreign<tessaline_session>(), nullptr, nullptr); }},
        {"tessaline_queue_free", Wanted::kQueue, Expect::kNoCrash, [](Handles& h) { tessaline_queue_free(h.Foreign<tessaline_queue>()); return 0; }},
        {"tessaline_queue_add", Wanted::kQueue, Expect::kArgument, [](Handles& h) { return tessaline_queue_add(h.Foreign<tessaline_queue>(), h.Own<tessaline_mail>(), h.Own<tessaline_servers>(), &h.u64); }},
        {"tessaline_queue_add", Wanted::kMail, Expect::kArgument, [](Handles& h) { return tessaline_queue_add(h.Own<tessaline_queue>(), h.Foreign<tessaline_mail>(), h.Own<tessaline_servers>(), &h.u64); }},
        {"tessaline_queue_add", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_queue_add(h.Own<tessaline_queue>(), h.Own<tessaline_mail>(), h.Foreign<tessaline_servers>(), &h.u64); }},
        {"tessaline_queue_send", Wanted::kQueue, Expect::kArgument, [](Handles& h) { return tessaline_queue_send(h.Foreign<tessaline_queue>(), h.Own<tessaline_servers>(), 1); }},
        {"tessaline_queue_send", Wanted::kServers, Expect::kArgument, [](Handles& h) { return tessaline_queue_send(h.Own<tessaline_queue>(), h.Foreign<tessaline_servers>(), 1); }},
        {"tessaline_queue_sent_count", Wanted::kQueue, Expect::kNoCrash, [](Handles& h) { (void)tessaline_queue_sent_count(h.Foreign<tessaline_queue>()); return 0; }},
        {"tessaline_queue_waiting_count", Wanted::kQueue, Expect::kNoCrash, [](Handles& h) { (void)tessaline_queue_waiting_count(h.Foreign<tessaline_queue>()); return 0; }},
        {"tessaline_queue_failed_count", Wanted::kQueue, Expect::kNoCrash, [](Handles& h) { (void)tessaline_queue_failed_count(h.Foreign<tessaline_queue>()); return 0; }},
        {"tessaline_queue_list", Wanted::kQueue, Expect::kArgument, [](Handles& h) { return tessaline_queue_list(h.Foreign<tessaline_queue>(), &h.u32); }},
        {"tessaline_queue_entry_number", Wanted::kQueue, Expect::kNoCrash, [](Handles& h) { (void)tessaline_queue_entry_number(h.Foreign<tessaline_queue>(), 1, TESSALINE_QUEUE_ID); return 0; }},
        {"tessaline_queue_entry_text", Wanted::kQueue, Expect::kNull, [](Handles& h) { return tessaline_queue_entry_text(h.Foreign<tessaline_queue>(), 1, TESSALINE_QUEUE_FROM) == nullptr ? 0 : 1; }},
        {"tessaline_queue_drop", Wanted::kQueue, Expect::kArgument, [](Handles& h) { return tessaline_queue_drop(h.Foreign<tessaline_queue>(), 1); }},
        {"tessaline_queue_send_now", Wanted::kQueue, Expect::kArgument, [](Handles& h) { return tessaline_queue_send_now(h.Foreign<tessaline_queue>(), 1); }},
        {"tessaline_queue_file", Wanted::kQueue, Expect::kNull, [](Handles& h) { return tessaline_queue_file(h.Foreign<tessaline_queue>()) == nullptr ? 0 : 1; }},
        {"tessaline_settings_free", Wanted::kSettings, Expect::kNoCrash, [](Handles& h) { tessaline_settings_free(h.Foreign<tessaline_settings>()); return 0; }},
        {"tessaline_settings_text", Wanted::kSettings, Expect::kNull, [](Handles& h) { return tessaline_settings_text(h.Foreign<tessaline_settings>(), TESSALINE_SETTING_OUTBOX, 1) == nullptr ? 0 : 1; }},
        {"tessaline_settings_number", Wanted::kSettings, Expect::kArgument, [](Handles& h) { return tessaline_settings_number(h.Foreign<tessaline_settings>(), TESSALINE_SETTING_OUTBOX, &h.u32); }},
        {"tessaline_settings_refresh", Wanted::kSettings, Expect::kArgument, [](Handles& h) { return tessaline_settings_refresh(h.Foreign<tessaline_settings>()); }},
        {"tessaline_settings_get_text", Wanted::kSettings, Expect::kArgument, [](Handles& h) { return tessaline_settings_get_text(h.Foreign<tessaline_settings>(), "x", "x", &h.constText); }},
        {"tessaline_settings_get_number", Wanted::kSettings, Expect::kArgument, [](Handles& h) { return tessaline_settings_get_number(h.Foreign<tessaline_settings>(), "x", "x", &h.u32, &h.i); }},
        {"tessaline_settings_set_text", Wanted::kSettings, Expect::kArgument, [](Handles& h) { return tessaline_settings_set_text(h.Foreign<tessaline_settings>(), "x", "x", "x"); }},
        {"tessaline_settings_set_number", Wanted::kSettings, Expect::kArgument, [](Handles& h) { return tessaline_settings_set_number(h.Foreign<tessaline_settings>(), "x", "x", 1); }},
        {"tessaline_settings_remove", Wanted::kSettings, Expect::kArgument, [](Handles& h) { return tessaline_settings_remove(h.Foreign<tessaline_settings>(), "x", "x"); }},
    };
    // Only the right handles, as untyped pointers, so that one loop can ask each for its reason.
    // The spares are left out because a refusal must not write to them.
    const void* handles[] = {h.mail, h.servers, h.settings, h.session, h.queue, h.discovery};
    // The rows share one set of handles and run in order, so each call has to leave the spares
    // usable for the rows after it. This matters most for the free functions: tessaline_mail_free
    // is given spareServers in the first row, and the mail rows that follow pass that same handle
    // again.
    for (const Call& c : calls) {
        // Adds the function's name to any failure in this turn of the loop, since all rows share
        // the same check lines.
        SCOPED_TRACE(c.function);
        // The same address the lambda will pass: the cast in Foreign changes the type and not the
        // pointer's value.
        const void* foreign = ForeignFor(h, c.wanted);
        // Copied into a string before the call, because a pointer into the handle's own text could
        // show the new text afterwards and make the comparison meaningless.
        const std::string before = tessaline_last_error(foreign);
        tessaline_settings* fresh = nullptr;  // a call that succeeds clears the thread's reason
        // Without this, a refusal in the row before could leave its " is not a " as the thread's
        // reason, and the search below would find it even if the present call had said nothing.
        ASSERT_EQ(tessaline_settings_new(&fresh), TESSALINE_OK);
        // Freed at once, as the handle was wanted only for the effect of a successful call.
        tessaline_settings_free(fresh);
        // The one call under test in this turn. A crash here ends the whole program, so for
        // kNoCrash rows reaching the checks below is already part of the result.
        const int result = c.run(h);
        if (c.expect == Expect::kArgument) {
            // The status alone does not tell which argument was refused. The
            // tessaline_servers_sign_in row, for example, passes a null callback as well, so the
            // reason is looked at too.
            EXPECT_EQ(result, TESSALINE_E_ARGUMENT);
            // The reason is the thread's, or that of the right handle the call was given.
            bool said = std::string(tessaline_last_error(nullptr)).find(" is not a ") != std::string::npos;
            // A call such as tessaline_mail_send with a wrong server list has a right mail to keep
            // the reason on, and then the thread's reason need not hold it. Finding the words in
            // either place is enough. The foreign handle is excluded, as a reason written there
            // would be the very thing the last check forbids.
            for (const void* handle : handles)
                said = said || (handle != foreign &&
                                std::string(tessaline_last_error(handle)).find(" is not a ") != std::string::npos);
            // Looks for the words " is not a " only, so the kinds named around them can be worded
            // freely.
            EXPECT_TRUE(said);
        } else if (c.expect == Expect::kNull) {
            // The lambda returns 0 when the getter gave NULL, so 0 is the wanted result here and
            // not a status.
            EXPECT_EQ(result, 0);
        }
        // The handle passed in the wrong place was not written to as another kind.
        EXPECT_EQ(tessaline_last_error(foreign), before);
    }
    // From here each handle goes to the free function of its own kind. The spares were already
    // passed to wrong free functions in the table, which must have done nothing, so these calls
    // are the ones that release them.
    tessaline_queue_free(h.spareQueue);
    tessaline_session_free(h.spareSession);
    tessaline_settings_free(h.spareSettings);
    tessaline_servers_free(h.spareServers);
    tessaline_mail_free(h.spareMail);
    // The right handles were never given to a free function in the table, so this is their first
    // and only release.
    tessaline_queue_free(h.queue);
    tessaline_session_free(h.session);
    tessaline_settings_free(h.settings);
    tessaline_servers_free(h.servers);
    tessaline_mail_free(h.mail);
    // Needed although the discovery call returned an error: it still gave a handle, and the caller
    // owns it.
    tessaline_discovery_free(h.discovery);
}
