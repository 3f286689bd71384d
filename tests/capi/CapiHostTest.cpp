// The C interface as a host uses it: a photo mail composed in C, the editing
// calls, the settings and the server list, a finished message, the ownership of
// the texts it gives out, the lifetime of the working files, and the callbacks.
#include "CHost.h"
#include "CapiSupport.h"
#include "PParamEncryption.h"
#include "ScriptedSmtpServer.h"
#include "TestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tessaline {
namespace test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Step = ScriptedSmtpServer::Step;

const std::string kPhoto = std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg";

// Existence is told by opening for reading, so a file that cannot be opened counts as missing too.
bool Exists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// Three versions must agree: the one the library reports, the one in the header this test was
// compiled with, and the one the build passes in.
TEST(CapiHost, VersionOfTheHeaderIsTheLibrarysAndTheProjects)
{
    EXPECT_STREQ(tessaline_version(), TESSALINE_VERSION_STRING);
    EXPECT_STREQ(TESSALINE_VERSION_STRING, TESSALINE_TEST_PROJECT_VERSION);
    // Two decimal digits are kept for the minor version and two for the patch: 1.2.3 would be
    // 10203. Either part reaching 100 would run into the part above it.
    EXPECT_EQ(TESSALINE_VERSION_NUMBER,
              TESSALINE_VERSION_MAJOR * 10000 + TESSALINE_VERSION_MINOR * 100 + TESSALINE_VERSION_PATCH);
}

TEST(CapiHost, PhotoMailFromCCarriesThePhotoAndItsPlaceholder)
{
    ScopedTestEnv env(true);
    char* message = nullptr;
    // With no server list the C function builds the mail into message instead of sending it.
    ASSERT_EQ(c_host_photo_mail(kPhoto.c_str(), "Ann <ann@example.org>", nullptr, &message), TESSALINE_OK)
        << tessaline_last_error(nullptr);
    ASSERT_NE(message, nullptr);
    const std::string text(message);
    // The built text belongs to the caller, so it is copied into a std::string and given back at
    // once.
    tessaline_free(message);
    EXPECT_THAT(text, HasSubstr("Multipart/Related"));
    EXPECT_THAT(text, HasSubstr("Image/jpeg"));
    EXPECT_THAT(text, HasSubstr("Greetings from C"));
    // The sample photo is 4:3 landscape: the placeholder is 350 wide and 263 high.
    EXPECT_THAT(text, HasSubstr("width=\"350\""));
    // A width of 350 at 4:3 gives 262.5, rounded up to 263. The configured height is 350, so
    // finding it here would mean that the text was edited after the placeholder had been sized and
    // had put the configured size back.
    EXPECT_THAT(text, Not(HasSubstr("height=\"350\"")));
}

// A photo of another format than JPEG travels as the JPEG made of it.
TEST(CapiHost, APngPhotoIsPreparedAsAJpegOfItsSize)
{
    ScopedTestEnv env(true);
    // 8 x 6 pixels, RGB, one colour.
    const std::string png =
        "89504e470d0a1a0a0000000d4948445200000008000000060802000000716748ac0000001149444154789c633891628415"
        "310ca4040057b341a1b1e860370000000049454e44ae426082";
    std::string bytes;
    // Two hex digits make one byte: "89" is read as 137 and stored as the char with those bits.
    // The text must have an even number of digits, or the last one would be read alone as a byte.
    for (std::size_t i = 0; i < png.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(png.substr(i, 2), nullptr, 16)));
    WriteFile(env.Dir() + "/small.png", bytes);
    Mail mail = NewMail(TESSALINE_MAIL_PHOTO);
    ASSERT_EQ(tessaline_mail_insert_default_photo(mail.get(), (env.Dir() + "/small.png").c_str()), TESSALINE_OK)
        << tessaline_last_error(mail.get());
    // This is the mail's working copy, not small.png, so its first bytes show what the photo was
    // turned into.
    const std::string copy = ReadFile(tessaline_mail_photo_file(mail.get()));
    ASSERT_GE(copy.size(), 3u);
    // A JPEG begins with these three bytes. The size is asserted first, so that a short or empty
    // file is reported as such.
    EXPECT_EQ(copy.substr(0, 3), "\xFF\xD8\xFF");
    uint32_t w = 0, h = 0;
    ASSERT_EQ(tessaline_mail_photo_display_size(mail.get(), tessaline_mail_photo_file(mail.get()), &w, &h),
              TESSALINE_OK);
    // The display size stays 8 by 6: a photo smaller than the placeholder is not enlarged to fill
    // it.
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 6u);
}

// An album from C: photos behind the first, measured and split into mails that fit.
TEST(CapiHost, AnAlbumIsAddedToMeasuredAndSplit)
{
    ScopedTestEnv env(true);
    Mail mail = NewMail(TESSALINE_MAIL_PHOTO);
    ASSERT_EQ(tessaline_mail_set_template_id(mail.get(), 1, 1), TESSALINE_OK) << tessaline_last_error(mail.get());
    ASSERT_EQ(tessaline_mail_insert_photo(mail.get(), kPhoto.c_str()), TESSALINE_OK);
    // With the photo inserted above, these two make an album of three.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(tessaline_mail_add_prepared_photo(mail.get(), kPhoto.c_str(), 64, 85, 0, 1), TESSALINE_OK)
            << tessaline_last_error(mail.get());
    // A photo that cannot be read is refused and must not count: the album still has 3 photos
    // afterwards.
    EXPECT_EQ(tessaline_mail_add_photo(mail.get(), (env.Dir() + "/missing.jpg").c_str()), TESSALINE_E_PHOTO);
    uint32_t count = 0;
    ASSERT_EQ(tessaline_mail_photo_count(mail.get(), &count), TESSALINE_OK);
    EXPECT_EQ(count, 3u);
    // Copied into a string, because the next call that gives out a text may end the life of this
    // one.
    const std::string firstFile = tessaline_mail_photo_file(mail.get());
    EXPECT_EQ(tessaline_mail_photo_file_at(mail.get(), 0), firstFile);
    EXPECT_NE(tessaline_mail_photo_file_at(mail.get(), 2), nullptr);
    // Positions run from 0, so with three photos 2 is the last and 3 gives null.
    EXPECT_EQ(tessaline_mail_photo_file_at(mail.get(), 3), nullptr);
    ASSERT_EQ(tessaline_mail_set_to(mail.get(), "ann@example.org"), TESSALINE_OK);
    ASSERT_EQ(tessaline_mail_set_from(mail.get(), "ben@example.org"), TESSALINE_OK);
    // The size is measured with recipient and sender already set, as they are part of the mail.
    uint64_t whole = 0, first = 0;
    ASSERT_EQ(tessaline_mail_size(mail.get(), &whole), TESSALINE_OK) << tessaline_last_error(mail.get());
    // The sample photo as it is fills one mail; the two small ones share another.
    uint32_t mails = 0;
    // One byte less than the whole album is the largest limit that still forces a split. It leaves
    // room for the sample photo alone, which a much smaller limit would not.
    ASSERT_EQ(tessaline_mail_split_album(mail.get(), whole - 1, &mails), TESSALINE_OK)
        << tessaline_last_error(mail.get());
    EXPECT_EQ(mails, 2u);
    ASSERT_EQ(tessaline_mail_select_album_mail(mail.get(), 1), TESSALINE_OK);
    ASSERT_EQ(tessaline_mail_size(mail.get(), &first), TESSALINE_OK);
    EXPECT_LT(first, whole);
    // The split made two mails, so there is no third to select.
    EXPECT_NE(tessaline_mail_select_album_mail(mail.get(), 3), TESSALINE_OK);
    // No split helps when a single photo exceeds the limit. The call fails and its reason names
    // the photo.
    EXPECT_EQ(tessaline_mail_split_album(mail.get(), 1000, &mails), TESSALINE_E_PHOTO);
    EXPECT_THAT(tessaline_last_error(mail.get()), HasSubstr("photo.jpg makes a mail of"));
}

// Typing goes between start and stop: add_body appends one character and returns the text so far,
// "H" and then "Hi", while update_body replaces all of it. The working file is read only after the
// stop.
TEST(CapiHost, EditingCallsPutTheTextGivenLastIntoTheWorkingFile)
{
    ScopedTestEnv env(true);
    Mail mail = NewMail(TESSALINE_MAIL_HTML);
    ASSERT_EQ(tessaline_mail_set_template_id(mail.get(), 1, 1), TESSALINE_OK) << tessaline_last_error(mail.get());
    EXPECT_EQ(tessaline_mail_template_id(mail.get()), 1u);
    ASSERT_EQ(tessaline_mail_start_body(mail.get()), TESSALINE_OK) << tessaline_last_error(mail.get());
    tessaline_mail_add_body(mail.get(), 'H');
    EXPECT_STREQ(tessaline_mail_add_body(mail.get(), 'i'), "Hi");
    ASSERT_EQ(tessaline_mail_update_body(mail.get(), "Hello there"), TESSALINE_OK);
    ASSERT_EQ(tessaline_mail_stop_body(mail.get()), TESSALINE_OK);
    const std::string file = tessaline_mail_html_file(mail.get());
    EXPECT_THAT(ReadFile(file), HasSubstr("Hello there"));
    // No photo has sized the placeholder in this mail, so it has the configured 406 by 350.
    EXPECT_EQ(tessaline_mail_placeholder_width(mail.get()), 406u);
    EXPECT_EQ(tessaline_mail_placeholder_height(mail.get()), 350u);

    // A value that is neither null nor a real text shows whether the call writes null when there
    // is nothing to report. It must never be read or freed.
    char* problems = reinterpret_cast<char*>(1);
    EXPECT_EQ(tessaline_check_template(file.c_str(), &problems), TESSALINE_OK);
    EXPECT_EQ(problems, nullptr);
    WriteFile(env.Dir() + "/bare.html", "<html><body>no markers</body></html>\n");
    EXPECT_EQ(tessaline_check_template((env.Dir() + "/bare.html").c_str(), &problems), TESSALINE_E_TEMPLATE);
    ASSERT_NE(problems, nullptr);
    // A call without a handle leaves its reason under the null handle, and it is the same text as
    // the one given out.
    EXPECT_STREQ(problems, tessaline_last_error(nullptr));
    tessaline_free(problems);
}

// The setting decides until the mail chooses for itself.
TEST(CapiHost, PlainTextAlternativeFromTheSettingOrTheMailsOwnChoice)
{
    ScopedTestEnv env(true);
    Settings s = NewSettings();
    Mail mail = NewMail(TESSALINE_MAIL_HTML);
    ASSERT_EQ(tessaline_mail_set_template_id(mail.get(), 1, 1), TESSALINE_OK);
    tessaline_mail_set_body(mail.get(), "Plain words");
    tessaline_mail_set_to(mail.get(), "a@x.test");
    // Builds the mail as it stands now and returns a copy, so that the C text is freed in one
    // place. A failed build is reported and gives "". Since an empty text passes the checks for
    // absence, the expectation inside is what catches the failure there.
    auto built = [&] {
        char* text = nullptr;
        EXPECT_EQ(tessaline_mail_build(mail.get(), &text, nullptr), TESSALINE_OK) << tessaline_last_error(mail.get());
        const std::string copy = text ? text : "";
        tessaline_free(text);
        return copy;
    };
    // Both start at values that no answer has, so a call that reports success without writing is
    // noticed.
    int on = -1;
    uint32_t setting = 7;
    ASSERT_EQ(tessaline_mail_text_alternative(mail.get(), &on), TESSALINE_OK);
    EXPECT_EQ(on, 0);
    EXPECT_THAT(built(), Not(HasSubstr("Multipart/Alternative")));

    // The mail already exists when the setting changes and no refresh is called, yet it must
    // follow: it asks for the setting when needed instead of keeping the value it was created
    // with.
    ASSERT_EQ(tessaline_settings_set_number(s.get(), "", "Plain text alternative", 1), TESSALINE_OK);
    ASSERT_EQ(tessaline_settings_number(s.get(), TESSALINE_SETTING_TEXT_ALTERNATIVE, &setting), TESSALINE_OK);
    EXPECT_EQ(setting, 1u);
    ASSERT_EQ(tessaline_mail_text_alternative(mail.get(), &on), TESSALINE_OK);
    EXPECT_EQ(on, 1);
    EXPECT_THAT(built(), HasSubstr("Multipart/Alternative"));

    // The setting is still 1 here, so the 0 that is read back can only be the mail's own choice.
    ASSERT_EQ(tessaline_mail_set_text_alternative(mail.get(), 0), TESSALINE_OK);
    ASSERT_EQ(tessaline_mail_text_alternative(mail.get(), &on), TESSALINE_OK);
    EXPECT_EQ(on, 0);
    EXPECT_THAT(built(), Not(HasSubstr("Multipart/Alternative")));
    Mail plain = PlainMail();
    // A plain mail has no HTML part to be an alternative to, so the choice is refused as a wrong
    // argument.
    EXPECT_EQ(tessaline_mail_set_text_alternative(plain.get(), 1), TESSALINE_E_ARGUMENT);
}

TEST(CapiHost, SettingsAreReadAndWrittenBelowTheLibrarysSection)
{
    ScopedTestEnv env(true);
    Settings s = NewSettings();
    // Starts at a pointer that is not null, to prove that the call clears it for an absent entry.
    // Absence is no error: the status is OK.
    const char* value = reinterpret_cast<const char*>(1);
    ASSERT_EQ(tessaline_settings_get_text(s.get(), "", "Text charset", &value), TESSALINE_OK);
    EXPECT_EQ(value, nullptr);
    ASSERT_EQ(tessaline_settings_set_text(s.get(), "", "Text charset", "iso-8859-1"), TESSALINE_OK);
    ASSERT_EQ(tessaline_settings_get_text(s.get(), "", "Text charset", &value), TESSALINE_OK);
    EXPECT_STREQ(value, "iso-8859-1");
    EXPECT_STREQ(tessaline_settings_text(s.get(), TESSALINE_SETTING_TEXT_CHARSET, 0), "iso-8859-1");

    // A number setting, cached until the refresh.
    uint32_t height = 0;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int present = 1;
    ASSERT_EQ(tessaline_settings_get_number(s.get(), "Files and directories", "Height of the image placeholder",
                                            &height, &present), TESSALINE_OK);
    EXPECT_EQ(present, 0);
    // The raw entry is absent but the setting still has a value, its default of 350. This reading
    // also puts the value into the cache, which makes the refresh below necessary.
    ASSERT_EQ(tessaline_settings_number(s.get(), TESSALINE_SETTING_PLACEHOLDER_HEIGHT, &height), TESSALINE_OK);
    EXPECT_EQ(height, 350u);
    ASSERT_EQ(tessaline_settings_set_number(s.get(), "Files and directories", "Height of the image placeholder", 200),
              TESSALINE_OK);
    // Without this the next reading could still give the cached 350 instead of 200.
    ASSERT_EQ(tessaline_settings_refresh(s.get()), TESSALINE_OK);
    ASSERT_EQ(tessaline_settings_number(s.get(), TESSALINE_SETTING_PLACEHOLDER_HEIGHT, &height), TESSALINE_OK);
    EXPECT_EQ(height, 200u);
    ASSERT_EQ(tessaline_settings_get_number(s.get(), "Files and directories", "Height of the image placeholder",
                                            &height, &present), TESSALINE_OK);
    EXPECT_EQ(present, 1);

    // The number at the end of the section is the template's, and the same 1 is the last argument
    // when the setting is read.
    ASSERT_EQ(tessaline_settings_set_text(s.get(), "Files and directories/1", "HTML template file", "mine.html"),
              TESSALINE_OK);
    EXPECT_THAT(tessaline_settings_text(s.get(), TESSALINE_SETTING_TEMPLATE, 1), HasSubstr("mine.html"));
    // Removing the entry brings the default back, where storing an empty text would leave an entry
    // behind.
    ASSERT_EQ(tessaline_settings_remove(s.get(), "Files and directories/1", "HTML template file"), TESSALINE_OK);
    EXPECT_THAT(tessaline_settings_text(s.get(), TESSALINE_SETTING_TEMPLATE, 1), HasSubstr("TPLEmail.html"));
    // Asking for a number setting as text gives null and a reason, not the number in digits.
    EXPECT_EQ(tessaline_settings_text(s.get(), TESSALINE_SETTING_PLACEHOLDER_HEIGHT, 0), nullptr);
    EXPECT_THAT(tessaline_last_error(s.get()), HasSubstr("no text setting"));
}

TEST(CapiHost, ServerListShowsStoresFindsAndForgetsTheServer)
{
    ScopedTestEnv env;
    ScriptedSmtpServer server(std::chrono::seconds(10));
    // An empty list still answers: "" for the address and 25, the standard SMTP port, for the
    // port.
    Servers none = NewServers();
    EXPECT_EQ(tessaline_servers_count(none.get()), 0u);
    EXPECT_STREQ(tessaline_servers_address(none.get()), "");
    EXPECT_EQ(tessaline_servers_port(none.get()), 25u);

    Servers servers = StoredServers(server.Port(), 7, "none", "me");
    EXPECT_EQ(tessaline_servers_count(servers.get()), 1u);
    EXPECT_STREQ(tessaline_servers_address(servers.get()), "127.0.0.1");
    EXPECT_EQ(tessaline_servers_port(servers.get()), server.Port());
    EXPECT_DOUBLE_EQ(tessaline_servers_priority(servers.get()), 1.0);
    EXPECT_STREQ(tessaline_servers_security(servers.get()), "none");
    EXPECT_STREQ(tessaline_servers_user(servers.get()), "me");
    EXPECT_STREQ(tessaline_servers_ca_file(servers.get()), "");
    EXPECT_EQ(tessaline_servers_timeout(servers.get()), 7u);
    // Both calls really connect, so the scripted server has to be running. They come before the
    // proxy is stored, which leads to a host that does not exist.
    EXPECT_EQ(tessaline_servers_probe(servers.get()), TESSALINE_OK) << tessaline_last_error(servers.get());
    EXPECT_EQ(tessaline_servers_find(servers.get()), TESSALINE_OK) << tessaline_last_error(servers.get());
    EXPECT_STREQ(tessaline_last_error(servers.get()), "");
    EXPECT_STREQ(tessaline_servers_proxy(servers.get()), "");

    // The proxy is stored without its password; one given with it is refused, and
    // so is a default proxy that is no URL.
    EXPECT_EQ(tessaline_servers_set_proxy(servers.get(), "socks5h://me:pw@proxy.test"), TESSALINE_E_SETTINGS);
    EXPECT_THAT(tessaline_last_error(servers.get()), HasSubstr("never stored"));
    EXPECT_EQ(tessaline_servers_set_default_proxy(servers.get(), "proxy.test:1080"), TESSALINE_E_SETTINGS);
    ASSERT_EQ(tessaline_servers_set_proxy(servers.get(), "socks5h://me@proxy.test"), TESSALINE_OK);
    // A list made now reads the configuration afresh, which proves that the proxy was stored and
    // not just kept in the other list. The temporary lives until the comparison is done, and the
    // text it gave out must not be used beyond that.
    EXPECT_STREQ(tessaline_servers_proxy(NewServers().get()), "socks5h://me@proxy.test");
    EXPECT_EQ(tessaline_servers_set_proxy_password(servers.get(), "pw"), TESSALINE_OK);

    // Any setting by its entry, through the same checks.
    EXPECT_STREQ(tessaline_servers_setting(servers.get(), "SMTP timeout"), "7");
    EXPECT_STREQ(tessaline_servers_setting(servers.get(), "No such entry"), "");
    // A client name with a space is refused, and the reason names the entry, as the caller may
    // store many by name.
    EXPECT_EQ(tessaline_servers_store_setting(servers.get(), "SMTP client name", "two words"), TESSALINE_E_SETTINGS);
    EXPECT_THAT(tessaline_last_error(servers.get()), HasSubstr("SMTP client name"));
    ASSERT_EQ(tessaline_servers_store_setting(servers.get(), "SMTP client name", "pc.x.test"), TESSALINE_OK);
    EXPECT_STREQ(tessaline_servers_setting(NewServers().get(), "SMTP client name"), "pc.x.test");

    // Cleaning removes what is stored. A list is a picture of the moment it was read, so this one
    // still counts 1 and a new one counts 0.
    ASSERT_EQ(tessaline_servers_clean(servers.get()), TESSALINE_OK);
    EXPECT_EQ(tessaline_servers_count(servers.get()), 1u);   // this list stays as it was read
    EXPECT_EQ(tessaline_servers_count(NewServers().get()), 0u);
}

// A message made elsewhere goes as it is, to the envelope of its own fields; an
// address text splits into the items the mail would send to.
TEST(CapiHost, AFinishedMessageGoesAsItIsAndAddressTextsSplitAsTheMailDoes)
{
    ScopedTestEnv env;
    ScriptedSmtpServer server(std::chrono::seconds(10));
    Servers servers = StoredServers(server.Port());
    Mail mail = NewMail(TESSALINE_MAIL_PLAIN);
    // The message has bare LF line ends, a Bcc field and a line that begins with a dot; each of
    // them needs treatment before it can go over SMTP.
    const std::string message = "From: Me <me@here.test>\nTo: Ann <ann@x.test>, bob@y.test\nBcc: carl@z.test\n"
                                "Subject: signed\n\n.dotted line\nend\n";
    ASSERT_EQ(tessaline_mail_send_message(mail.get(), servers.get(), message.data(), message.size(), 1), TESSALINE_OK)
        << tessaline_last_error(mail.get());
    const ScriptedSmtpServer::Session session = server.OnlySession();
    EXPECT_THAT(session.commands, ::testing::Contains("MAIL FROM:<me@here.test>"));
    // The hidden recipient is in the envelope, while the data below has no Bcc field, so the other
    // recipients do not learn of him.
    EXPECT_THAT(session.commands, ::testing::Contains("RCPT TO:<carl@z.test>"));
    // Apart from the Bcc field only the transport form differs: line ends become CRLF and
    // ".dotted" is sent as "..dotted", because a dot alone on a line ends the data. The receiver
    // takes the extra dot off again.
    EXPECT_EQ(session.data, "From: Me <me@here.test>\r\nTo: Ann <ann@x.test>, bob@y.test\r\nSubject: signed\r\n\r\n"
                            "..dotted line\r\nend\r\n.\r\n");
    // Nobody to send to: the message's failure, before any connection.
    const std::string nobody = "From: me@here.test\n\nx\n";
    EXPECT_EQ(tessaline_mail_send_message(mail.get(), servers.get(), nobody.data(), nobody.size(), 0),
              TESSALINE_E_MESSAGE) << tessaline_last_error(mail.get());
    EXPECT_EQ(tessaline_last_error_kind(mail.get()), TESSALINE_FAILURE_MESSAGE);
    // Still the one connection of the first message, so the second was refused before the server
    // was contacted.
    EXPECT_EQ(server.Connections(), 1u);

    char* items = nullptr;
    uint32_t count = 0;
    // Both ";" and "," separate. The comma inside the quotes does not, the empty item between the
    // two commas is dropped, and the blanks around each item are cut off, which leaves three.
    ASSERT_EQ(tessaline_address_items(" Ann <ann@x.test>; \"Doe, Bob\" <bob@y.test>,, carl@z.test ", &items, &count),
              TESSALINE_OK);
    ASSERT_EQ(count, 3u);
    std::vector<std::string> split;
    for (const char* p = items; *p; p += std::strlen(p) + 1)
        split.push_back(p);
    tessaline_free(items);
    EXPECT_EQ(split, (std::vector<std::string>{"Ann <ann@x.test>", "\"Doe, Bob\" <bob@y.test>", "carl@z.test"}));
    // No items is not a failure: the result is a real text holding just the end mark, and it has
    // to be freed like any other.
    ASSERT_EQ(tessaline_address_items("", &items, &count), TESSALINE_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(items[0], '\0');
    tessaline_free(items);
    // The count is optional, as the null shows. On failure items must be set to null, since it
    // still holds the address freed above and a host that frees it would do so twice.
    EXPECT_EQ(tessaline_address_items("Ann <ann@x.test", &items, nullptr), TESSALINE_E_ADDRESS);
    EXPECT_EQ(items, nullptr);
    EXPECT_THAT(tessaline_last_error(nullptr), HasSubstr("\"<\""));
    EXPECT_EQ(tessaline_last_error_kind(nullptr), TESSALINE_FAILURE_MESSAGE);
    EXPECT_EQ(tessaline_address_items("a@x.test", nullptr, nullptr), TESSALINE_E_ARGUMENT);
}

// Scrambled in C as the class scrambles, NUL bytes and all, and back again.
TEST(CapiHost, ScrambledTextsAreTheClasssAndReadBack)
{
    ScopedTestEnv env;
    // 0x8E plus the key's first letter "q" (0x71) is 255: a NUL byte in the result.
    const std::string text("\x8e\xff secret \x7f", 11);
    char* scrambled = nullptr;
    ASSERT_EQ(tessaline_scramble(text.data(), text.size(), 0, &scrambled), TESSALINE_OK)
        << tessaline_last_error(nullptr);
    // The class itself is the measure: the C function must give the same bytes, so that texts
    // scrambled by either can be read by the other.
    const std::string expected = PParamEncryption::Encrypt(PMBString(text), 1).Std();
    ASSERT_EQ(expected.size(), text.size());
    EXPECT_EQ(expected[0], '\0');
    // The length has to be given here. Read as a C string the result would be empty, since its
    // first byte is NUL.
    EXPECT_EQ(std::string(scrambled, text.size()), expected);
    // One NUL follows the text beyond its own length, so the buffer is one byte longer than the
    // input.
    EXPECT_EQ(scrambled[text.size()], '\0');
    char* back = nullptr;
    // The third argument chooses the direction: 0 scrambles, 1 reads back. The length is passed
    // again because the scrambled text cannot be measured with strlen.
    ASSERT_EQ(tessaline_scramble(scrambled, text.size(), 1, &back), TESSALINE_OK);
    EXPECT_EQ(std::string(back, text.size()), PParamEncryption::Decrypt(PMBString(expected), 1).Std());
    tessaline_free(scrambled);
    tessaline_free(back);
    EXPECT_EQ(tessaline_scramble("x", 1, 0, nullptr), TESSALINE_E_ARGUMENT);
}

TEST(CapiHost, TextsStayValidUntilTheNextCallAndBuiltTextIsTheHosts)
{
    ScopedTestEnv env;
    Mail mail = PlainMail("Ann <ann@x.test>");
    // Kept as a pointer on purpose: asking for the last error must not disturb it. The call for
    // the subject below gives out another text, so it must not be read after that.
    const char* to = tessaline_mail_to(mail.get());
    // The reason lives apart from the text last given out.
    EXPECT_STREQ(tessaline_last_error(mail.get()), "");
    EXPECT_STREQ(to, "Ann <ann@x.test>");
    EXPECT_STREQ(tessaline_mail_subject(mail.get()), "Hi");
    EXPECT_EQ(tessaline_mail_to(nullptr), nullptr);

    char* text = nullptr;
    size_t length = 0;
    ASSERT_EQ(tessaline_mail_build(mail.get(), &text, &length), TESSALINE_OK) << tessaline_last_error(mail.get());
    ASSERT_NE(text, nullptr);
    // The length leaves out the closing NUL. That strlen finds the same number shows that the text
    // has no NUL inside.
    EXPECT_EQ(std::string(text).size(), length);
    EXPECT_THAT(std::string(text), HasSubstr("\r\n\r\nHello"));
    tessaline_free(text);
    tessaline_free(nullptr);
    // After a build From reads as the bare address.
    EXPECT_STREQ(tessaline_mail_from(mail.get()), "me@here.test");

    // The largest value stands for "no date chosen", as 0 would be a valid time.
    EXPECT_EQ(tessaline_mail_date(mail.get()), UINT64_MAX);
    ASSERT_EQ(tessaline_mail_set_date(mail.get(), 1700000000u), TESSALINE_OK);
    // 1700000000 falls on 14 November 2023, far enough from either end of the month for the check
    // below to hold in every time zone.
    EXPECT_EQ(tessaline_mail_date(mail.get()), 1700000000u);
    // Setting the time does not write the text of the date; the next build does.
    EXPECT_STREQ(tessaline_mail_date_text(mail.get()), "");
    ASSERT_EQ(tessaline_mail_build(mail.get(), &text, nullptr), TESSALINE_OK);
    tessaline_free(text);
    EXPECT_THAT(tessaline_mail_date_text(mail.get()), HasSubstr("Nov 2023"));
    // A pointer to something else is answered with a sentence, not with null.
    EXPECT_STREQ(tessaline_last_error(reinterpret_cast<const void*>("not a handle")),
                 "this is not a handle of the library");
}

// Freeing the last mail is the library's last user going: the working files go
// with it, unless the host holds the library up with tessaline_initialize.
TEST(CapiHost, WorkingFilesGoWithTheLastUser)
{
    ScopedTestEnv env(true);
    for (bool heldUp : {false, true}) {
        // The first round runs without the hold and the second with it, so the same steps must end
        // in opposite ways.
        if (heldUp)
            tessaline_initialize();
        // A bare handle, because the moment of freeing is what is tested. No other mail may be
        // alive in this test, as it would be a user too and keep the files.
        tessaline_mail* mail = nullptr;
        ASSERT_EQ(tessaline_mail_new(TESSALINE_MAIL_PHOTO, &mail), TESSALINE_OK);
        ASSERT_EQ(tessaline_mail_set_template_id(mail, 1, 1), TESSALINE_OK) << tessaline_last_error(mail);
        ASSERT_EQ(tessaline_mail_insert_default_photo(mail, kPhoto.c_str()), TESSALINE_OK);
        // The paths are copied, as they are needed after the mail that gave them out is gone.
        const std::string html = tessaline_mail_html_file(mail), photo = tessaline_mail_photo_file(mail);
        ASSERT_TRUE(Exists(html) && Exists(photo));
        EXPECT_EQ(tessaline_mail_kind_of(mail), TESSALINE_MAIL_PHOTO);
        tessaline_mail_free(mail);
        EXPECT_EQ(Exists(html), heldUp) << html;
        EXPECT_EQ(Exists(photo), heldUp) << photo;
        if (heldUp) {
            // Pairs with the initialize of this round. The mail is already freed, so this is the
            // last user and the files go now.
            tessaline_uninitialize();
            EXPECT_FALSE(Exists(html) || Exists(photo));
        }
    }
}

TEST(CapiHost, TraceAndProgressReachTheHostsCFunctions)
{
    ScopedTestEnv env;
    ScriptedSmtpServer server(std::chrono::seconds(10));
    Servers servers = StoredServers(server.Port());
    Mail mail = PlainMail();
    // Both records must start zeroed: the C functions add to them, and a cancel_at of 0 means
    // never to cancel.
    c_host_log log{};
    c_host_counter progress{};
    ASSERT_EQ(tessaline_mail_set_trace(mail.get(), c_host_trace, &log), TESSALINE_OK);
    ASSERT_EQ(tessaline_mail_set_progress(mail.get(), c_host_progress, &progress), TESSALINE_OK);
    ASSERT_EQ(tessaline_mail_send(mail.get(), servers.get()), TESSALINE_OK) << tessaline_last_error(mail.get());
    EXPECT_THAT(std::string(log.text), HasSubstr("C: MAIL FROM:<me@here.test>\n"));
    EXPECT_THAT(std::string(log.text), HasSubstr("S: 250"));
    EXPECT_GE(progress.calls, 1);
    // The last report must be the complete one. The total is checked as well, since 0 equals 0
    // would pass if no size had ever been told.
    EXPECT_EQ(progress.last_sent, progress.last_total);
    EXPECT_GT(progress.last_total, 0u);

    // Both taken away: the next delivery tells nobody.
    const int lines = log.lines, calls = progress.calls;
    tessaline_mail_set_trace(mail.get(), nullptr, nullptr);
    tessaline_mail_set_progress(mail.get(), nullptr, nullptr);
    ASSERT_EQ(tessaline_mail_send(mail.get(), servers.get()), TESSALINE_OK);
    EXPECT_EQ(log.lines, lines);
    EXPECT_EQ(progress.calls, calls);
}

TEST(CapiHost, ProgressCancelsAndTheServerGetsNoEndOfData)
{
    ScopedTestEnv env(true);
    ScriptedSmtpServer server(std::chrono::seconds(10));
    Servers servers = StoredServers(server.Port());
    // A photo makes the message long, so there is still data to send when the first report comes.
    Mail mail = NewMail(TESSALINE_MAIL_PHOTO);
    ASSERT_EQ(tessaline_mail_set_template_id(mail.get(), 1, 1), TESSALINE_OK);
    ASSERT_EQ(tessaline_mail_insert_photo(mail.get(), kPhoto.c_str()), TESSALINE_OK);
    tessaline_mail_set_to(mail.get(), "a@x.test");
    tessaline_mail_set_from(mail.get(), "me@here.test");
    c_host_counter progress{};
    // The first report of at least one byte sent cancels.
    progress.cancel_at = 1;
    tessaline_mail_set_progress(mail.get(), c_host_progress, &progress);
    EXPECT_EQ(tessaline_mail_send(mail.get(), servers.get()), TESSALINE_E_CANCELLED);
    EXPECT_STREQ(tessaline_last_error(mail.get()), "cancelled");
    EXPECT_EQ(tessaline_last_error_kind(mail.get()), TESSALINE_FAILURE_CANCELLED);
    // The session is looked at after the send has returned, when the client is done with the
    // connection.
    const ScriptedSmtpServer::Session session = server.OnlySession();
    // The lone dot is what makes a server accept a message. Without it the part already sent is
    // dropped, so nobody receives half a mail.
    EXPECT_THAT(session.data, Not(HasSubstr("\r\n.\r\n")));
}

}  // namespace
}  // namespace test
}  // namespace tessaline
