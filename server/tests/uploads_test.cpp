// Conversation files: reading multipart bodies, the 50 MiB limit, what a file is taken to be, and
// how stored files are served back.
#include "http/multipart.hpp"
#include "test_server.hpp"
#include "uploads/upload_store.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace corvana::server::testing {
namespace {

using http::Field;
using http::Status;
using namespace std::string_literals;

// A missing directory gives an empty list, not an exception. The iterator does not descend into
// subdirectories and returns entries in no set order, so callers compare counts, or index the
// result when they know it has one entry.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(dir)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// Binary mode keeps line endings as stored. A file that cannot be opened reads as an empty string,
// so a comparison with expected content fails instead of throwing.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The `s` suffix is needed because these samples hold NUL bytes: a string built from a plain
// literal would stop at the first one and lose the rest of the header.
const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s + std::string(32, '\x01');
const std::string jpeg = "\xff\xd8\xff\xe0\0\x10JFIF"s + std::string(32, '\x02');
const std::string wav = "RIFF\x24\0\0\0WAVEfmt "s + std::string(32, '\0');
const std::string webm = "\x1a\x45\xdf\xa3"s + std::string(32, '\x03');
// The literal is split because a hex escape takes as many hex digits as follow, and the f of
// "ftyp" is one. Adjacent literals are joined after their escapes are read, and the suffix then
// covers the whole.
const std::string mp4 = "\0\0\0\x18"
                        "ftypisom"s +
                        std::string(32, '\x04');
const std::string html = "<html><script>alert(document.cookie)</script></html>";

// The file data holds a line break and two dashes, both pieces of a delimiter, to show that the
// parser ends a part at the full delimiter and returns everything before it unchanged.
TEST(MultipartTest, PartsAreReadAndMalformedBodiesRefused) {
    const auto body = form_with_file("报价单.pdf", "a\r\nb--c");
    const auto parts = http::parse_form(body, form_boundary);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2U);
    EXPECT_EQ((*parts)[0].name, "note");
    EXPECT_FALSE((*parts)[0].file_name);
    EXPECT_EQ((*parts)[0].data, "hello");
    EXPECT_EQ((*parts)[1].name, "file");
    EXPECT_EQ((*parts)[1].file_name, "报价单.pdf");
    EXPECT_EQ((*parts)[1].data, "a\r\nb--c");

    // When both forms of the name are given, `filename*` wins over `filename`, and its percent
    // escapes are decoded to UTF-8 text.
    const std::string extended = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x\";"
                                 " filename*=UTF-8''%E5%8F%91%E7%A5%A8.pdf\r\n\r\nDATA\r\n--b--";
    EXPECT_EQ(http::parse_form(extended, "b")->at(0).file_name, "发票.pdf");

    // Each body breaks a different rule: nothing at all, no closing delimiter, a disposition other
    // than form-data, a header block that does not end, and stray text right after the delimiter.
    const std::string malformed[] = {
        "",
        "--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nno closing delimiter",
        "--b\r\nContent-Disposition: attachment; name=\"file\"\r\n\r\nx\r\n--b--",
        "--b\r\nno header end",
        "--bX",
    };
    for (const auto& text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(http::parse_form(text, "b"));
    }

    // A quoted boundary may contain a space. The media type matches in any letter case, and other
    // parameters may come before the boundary. A multipart type without a boundary gives no value,
    // just like a type that is not multipart.
    EXPECT_EQ(http::form_boundary("multipart/form-data; boundary=\"a b\""), "a b");
    EXPECT_EQ(http::form_boundary("Multipart/Form-Data;charset=utf-8; boundary=xyz"), "xyz");
    EXPECT_FALSE(http::form_boundary("application/json"));
    EXPECT_FALSE(http::form_boundary("multipart/form-data"));
}

TEST(UploadTest, TheKindOfAFileComesFromItsContentAndDecidesHowItIsServed) {
    TestServer server;
    struct Case {
        const char* name;
        std::string data;
        const char* media_type;
        const char* served_as;
        bool attachment;
    };
    // Names and contents disagree on purpose. JPEG bytes called photo.dat are still an image,
    // while HTML called cute-cat.png is a plain file. Content outside the recognised image, audio
    // and video forms, the PDF included, is served as a download with a generic type.
    const Case cases[] = {
        {"photo.png", png, "image", "image/png", false},
        {"photo.dat", jpeg, "image", "image/jpeg", false},
        {"voice.wav", wav, "audio", "audio/wav", false},
        {"clip.webm", webm, "video", "video/webm", false},
        {"clip.mp4", mp4, "video", "video/mp4", false},
        {"cute-cat.png", html, "file", "application/octet-stream", true},
        {"page.html", html, "file", "application/octet-stream", true},
        {"报价单.pdf", "%PDF-1.7 ...", "file", "application/octet-stream", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = server.request(http::Verb::post, "/api/chat/upload",
                                             form_with_file(c.name, c.data), form_headers());
        ASSERT_EQ(response.result(), Status::ok) << response.body();
        const auto answer = json_of(response);
        EXPECT_EQ(answer["media_type"], c.media_type);
        EXPECT_EQ(answer["file_name"], c.name);
        // The size counts the bytes of the file part, not of the whole multipart body around it.
        EXPECT_EQ(answer["size"], c.data.size());
        const auto url = answer["url"].get<std::string>();
        EXPECT_TRUE(uploads::is_upload_url(url)) << url;

        const auto served = server.get(url);
        ASSERT_EQ(served.result(), Status::ok);
        EXPECT_EQ(served.body(), c.data);
        EXPECT_EQ(served[Field::content_type], c.served_as);
        // This header stops a browser from guessing a type from the bytes, which would undo the
        // choice of a generic type for HTML. The sandbox policy below limits what a page could do
        // if one were opened anyway.
        EXPECT_EQ(served["X-Content-Type-Options"], "nosniff");
        EXPECT_NE(served["Content-Security-Policy"].find("sandbox"), std::string::npos);
        EXPECT_EQ(served[Field::content_disposition].starts_with("attachment"), c.attachment);
    }
}

TEST(UploadTest, NamesFromTheSenderNeverReachTheFileSystem) {
    TestServer server;
    const auto uploads = server.data_dir() / "uploads";
    for (const auto* name :
         {"../../corvana.db", "..\\..\\evil.exe", "/etc/passwd", "a\tb\x01.txt", ".hidden"}) {
        SCOPED_TRACE(name);
        const auto response = server.request(http::Verb::post, "/api/chat/upload",
                                             form_with_file(name, "data"), form_headers());
        ASSERT_EQ(response.result(), Status::ok) << response.body();
        const auto url = json_of(response)["url"].get<std::string>();
        // What is left after the prefix must be a relative name: `operator/` on paths drops its
        // left side when the right side is absolute, and the read would then miss the uploads
        // directory.
        const auto stored = url.substr(uploads::files_path.size());
        EXPECT_EQ(read_file(uploads / stored), "data");
        // The name shown to people is cleaned as well: no slash, backslash, tab or control
        // character 1 may remain in it.
        const auto shown = json_of(response)["file_name"].get<std::string>();
        EXPECT_EQ(shown.find_first_of("/\\\t\x01"), std::string::npos) << shown;
    }
    // Five uploads with identical content must give five entries directly in the directory, so
    // none replaced another or landed elsewhere.
    EXPECT_EQ(files_in(uploads).size(), 5U);
    EXPECT_FALSE(std::filesystem::exists(server.data_dir() / "evil.exe"));

    // An escaped slash, a plain file name, escaped dots and 32 hex digits with no upload behind
    // them all get the same answer, so a client cannot tell a refused name from a missing file.
    for (const auto* target :
         {"/api/chat/files/..%2Fcorvana.db", "/api/chat/files/corvana.db", "/api/chat/files/%2E%2E",
          "/api/chat/files/0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(server.get(target).result(), Status::not_found);
    }
}

TEST(UploadTest, FilesOverFiftyMebibytesAreRefusedAndLeaveNothingBehind) {
    TestServer server;
    const auto uploads = server.data_dir() / "uploads";
    // The limit is inclusive: this size is accepted and one byte more is refused. The request body
    // is larger than the file because of the multipart framing, so a limit on whole bodies has to
    // leave room for that.
    const std::string exactly(uploads::max_upload_bytes, 'x');

    const auto accepted = server.request(http::Verb::post, "/api/chat/upload",
                                         form_with_file("big.bin", exactly), form_headers());
    ASSERT_EQ(accepted.result(), Status::ok) << accepted.body();
    ASSERT_EQ(files_in(uploads).size(), 1U);
    EXPECT_EQ(std::filesystem::file_size(files_in(uploads)[0]), uploads::max_upload_bytes);

    const auto refused = server.request(http::Verb::post, "/api/chat/upload",
                                        form_with_file("big.bin", exactly + "y"), form_headers());
    EXPECT_EQ(refused.result(), Status::payload_too_large);
    EXPECT_EQ(json_of(refused)["detail"], "文件不能超过 50MB");

    // A body far over the limit is refused from its declared length, before it is read.
    auto client = server.connect();
    // The declared length is 100 MiB, twice the file limit, and no body byte follows. A server
    // that waited for the body would leave the read below without an answer.
    client.write_raw(
        "POST /api/chat/upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
        "Content-Length: 104857600\r\n\r\n");
    const auto early = client.read_response();
    EXPECT_EQ(early.result(), Status::payload_too_large);
    EXPECT_FALSE(json_of(early).value("detail", "").empty());

    // One file remains, the accepted one, so neither refusal left a full or partial file.
    EXPECT_EQ(files_in(uploads).size(), 1U) << "a refused upload left a file";
}

TEST(UploadTest, RequestsThatAreNotFileUploadsAreRefused) {
    TestServer server;
    struct Case {
        const char* name;
        std::string body;
        Headers headers;
        Status status;
    };
    // A body of another content type gets 415, while multipart that cannot be used gets 400. In
    // "another boundary" the body is well formed but the header announces a different delimiter.
    // In "no file field" the part is called file but has no file name, which makes it a text
    // field.
    const Case cases[] = {
        {"JSON",
         R"({"file":"x"})",
         {{Field::content_type, "application/json"}},
         Status::unsupported_media_type},
        {"broken multipart", "--" + std::string(form_boundary) + "\r\ngarbage", form_headers(),
         Status::bad_request},
        {"another boundary",
         form_with_file("a.txt", "x"),
         {{Field::content_type, "multipart/form-data; boundary=zz"}},
         Status::bad_request},
        {"no file field",
         "--" + std::string(form_boundary) +
             "\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nnot a file\r\n--" +
             std::string(form_boundary) + "--",
         form_headers(), Status::bad_request},
        {"an empty file", form_with_file("a.txt", ""), form_headers(), Status::bad_request},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = server.request(http::Verb::post, "/api/chat/upload", c.body, c.headers);
        EXPECT_EQ(response.result(), c.status);
        EXPECT_FALSE(json_of(response).value("detail", "").empty());
    }
}

} // namespace
} // namespace corvana::server::testing
