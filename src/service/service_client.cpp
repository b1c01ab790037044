/*
 * Turns each public operation into one blocking HTTP exchange: the operation builds a path and
 * perhaps a body, a private sender adds the full URL and headers, and the answer is parsed as XML
 * or JSON or returned as text. Parsing runs inside the same guard as the exchange, so a malformed
 * answer ends like a transport failure. The operations are const and share only the base URL,
 * settings and HTTP client fixed at construction.
 */
#include "service/service_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <utility>

#include "core/date_time.h"
#include "core/log.h"
#include "service/xml_documents.h"

namespace exhibra::service {
namespace {

// Runs one public operation: any failure becomes one log line with the operation's prefix.
template <typename Result, typename Body>
Result Guarded(std::string_view prefix, Result failed, Body&& body) {
    // The body is called inside the try, so building the request, sending it and parsing the
    // answer are all covered.
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        core::Log(fmt::format("{}{}", prefix, error.what()));
    } catch (...) {
        core::Log(fmt::format("{}{}", prefix, "unknown failure"));
    }
    // Reached only after a catch has logged; a body that returns normally never gets here.
    return failed;
}

// A key goes into the path as one segment: anything but unreserved characters is escaped, so
// a key can never reach another path or add a query.
std::string EscapePathSegment(std::string_view text) {
    // A segment of dots alone would be taken as "here" or "up one".
    if (text == "." || text == "..")
        return text.size() == 1 ? "%2E" : "%2E%2E";
    std::string escaped;
    for (const char c : text) {
        // The cast matters twice: std::isalnum is undefined for negative char values, and the hex
        // format needs 0 to 255. In UTF-8, "a/é" becomes "a%2F%C3%A9", one escape per byte.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~')
            escaped += c;
        else
            escaped += fmt::format("%{:02X}", byte);
    }
    return escaped;
}

// The file name as a quoted parameter value: quote and line breaks escaped as form encoders
// do, so a name can never end the header or add one.
std::string EscapeQuotedName(std::string_view text) {
    std::string escaped;
    // Only three characters change; the rest, percent signs and UTF-8 bytes included, pass as they
    // are. The name a"b.txt becomes a%22b.txt.
    for (const char c : text) {
        if (c == '"')
            escaped += "%22";
        else if (c == '\r')
            escaped += "%0D";
        else if (c == '\n')
            escaped += "%0A";
        else
            escaped += c;
    }
    return escaped;
}

// Works on a copy, so the caller's options stay as they were; `limit` replaces a body limit
// already set in them.
HttpOptions WithBodyLimit(HttpOptions options, size_t limit) {
    options.max_body_bytes = limit;
    return options;
}

// A view without a copy, valid only while the caller's data lives.
std::string_view AsText(std::span<const uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

MultipartBody BuildMultipartBody(int64_t ticks, std::string_view fileName,
                                 std::span<const uint8_t> data) {
    const std::string_view bytes = AsText(data);
    std::string boundary;
    // A boundary must not occur in the data, or the receiver would cut the file short.
    for (;; ++ticks) {
        // Ticks of 255 give a boundary ending in 00000000000000ff; if the data contains it, the
        // next try ends in 0000000000000100.
        boundary = std::string(texts::kBoundaryPrefix) +
                   fmt::format(fmt::runtime(texts::kBoundaryTicksFormat), ticks);
        // The search includes the two dashes that precede a boundary in the body, but not the line
        // break before them, so it also rejects a match in the middle of a line. Empty data
        // accepts the first boundary.
        const std::string delimiter = "--" + boundary;
        const auto found =
            std::search(bytes.begin(), bytes.end(),
                        std::boyer_moore_horspool_searcher(delimiter.begin(), delimiter.end()));
        if (found == bytes.end())
            break;
    }
    MultipartBody body;
    body.content_type = std::string(texts::kMultipartTypePrefix) + boundary;
    const std::string opening =
        std::string(texts::kBoundaryLineStart) + boundary + std::string(texts::kBoundaryLineEnd);
    const std::string header = fmt::format(fmt::runtime(texts::kPartHeaderFormat),
                                           texts::kFileFieldName, EscapeQuotedName(fileName));
    // The line break that starts this text belongs to the boundary, not to the file, so the
    // receiver gets the data back without an added ending.
    const std::string closing =
        std::string(texts::kBoundaryLineStart) + boundary + std::string(texts::kClosingBoundaryEnd);
    // Summing the sizes first lets a large file be copied into a single allocation.
    body.bytes.reserve(opening.size() + header.size() + bytes.size() + closing.size());
    body.bytes.append(opening).append(header).append(bytes).append(closing);
    return body;
}

// Members are initialised in declaration order, so settings_ is ready when http_ reads it. The
// parameter has been moved from by then, which is why http_ must use the member.
ServiceClient::ServiceClient(std::string baseUrl, ServiceClientSettings settings)
    : base_url_(std::move(baseUrl)),
      settings_(std::move(settings)),
      http_(WithBodyLimit(settings_.Http, settings_.MaxBodyBytes)) {}

// The joiner is added unconditionally, so the base must not end in a slash, nor the path begin
// with one.
std::string ServiceClient::Url(std::string_view path) const {
    return base_url_ + std::string(texts::kUrlJoiner) + std::string(path);
}

std::string ServiceClient::Send(std::string_view method, std::string_view path,
                                std::optional<std::string> body, std::string_view content_type,
                                std::string_view headerValue) const {
    HttpRequest request;
    request.method = std::string(method);
    request.url = Url(path);
    // True only for nullopt; a body that is present but empty leaves it false.
    request.declare_empty_length = !body.has_value();
    // Both headers go out on every request built here, even a GET without a body.
    request.headers = {{"Content-Type", std::string(content_type)},
                       {std::string(texts::kRequestHeaderName), std::string(headerValue)}};
    request.body = std::move(body);
    return http_.Send(request);
}

std::string ServiceClient::SendRequest(std::string_view method, std::string_view path,
                                       std::optional<std::string> body,
                                       std::string_view headerValue) const {
    return Send(method, path, std::move(body), texts::kRequestContentType, headerValue);
}

std::string ServiceClient::SendRequestAlt(std::string_view method, std::string_view path,
                                          std::optional<std::string> body,
                                          std::string_view headerValue) const {
    return Send(method, path, std::move(body), texts::kAltRequestContentType, headerValue);
}

std::string ServiceClient::UploadMultipart(std::string_view path, std::string_view fileName,
                                           std::span<const uint8_t> data,
                                           std::string_view headerValue) const {
    // The clock only seeds the boundary. Two uploads with equal ticks do not disturb each other,
    // since a boundary need only be absent from its own data.
    MultipartBody body = BuildMultipartBody(core::LocalNow().Ticks(), fileName, data);
    HttpRequest request;
    request.url = Url(path);
    // Built here rather than through Send because the content type carries the boundary and
    // keep-alive must be set. Moving content_type out leaves body.bytes intact for the later move.
    request.headers = {{"Content-Type", std::move(body.content_type)},
                       {std::string(texts::kRequestHeaderName), std::string(headerValue)}};
    request.method = std::string(texts::kPostMethodName);
    // Uploads are the longest exchanges; keep-alive probes notice a link that died meanwhile.
    request.tcp_keepalive = true;
    request.body = std::move(body.bytes);
    return http_.Send(request);
}

std::optional<KeyedRecord> ServiceClient::GetByKey(std::string_view headerValue,
                                                   std::string_view key) const {
    // Capturing by reference is sound because Guarded runs the lambda before it returns.
    return Guarded(texts::kGetByKeyErrorPrefix, std::optional<KeyedRecord>(), [&] {
        const std::string path = std::string(texts::kKeyPathPrefix) + EscapePathSegment(key);
        std::string data = SendRequest(texts::kGetMethodName, path, std::nullopt, headerValue);
        // Elements missing from a well-formed answer leave their texts empty and still count as
        // success.
        return std::optional(DeserializeXml<KeyedRecord>(std::move(data)));
    });
}

std::optional<std::vector<FileGroup>> ServiceClient::GetFirstResource(
    std::string_view headerValue) const {
    return Guarded(
        texts::kGetFirstResourceErrorPrefix, std::optional<std::vector<FileGroup>>(), [&] {
            std::string data = SendRequest(texts::kGetMethodName, texts::kFirstResourcePath,
                                           std::nullopt, headerValue);
            // Elements with another name than FileGroup's kTypeName are skipped, but a malformed
            // document loses the whole list, including items already read.
            return std::optional(DeserializeXmlList<FileGroup>(std::move(data)));
        });
}

std::optional<std::vector<GroupCatalog>> ServiceClient::GetSecondResource(
    std::string_view headerValue) const {
    // Same steps as GetFirstResource with another path, item type and log prefix; keep the two
    // alike when changing how failures are handled.
    return Guarded(
        texts::kGetSecondResourceErrorPrefix, std::optional<std::vector<GroupCatalog>>(), [&] {
            std::string data = SendRequest(texts::kGetMethodName, texts::kSecondResourcePath,
                                           std::nullopt, headerValue);
            return std::optional(DeserializeXmlList<GroupCatalog>(std::move(data)));
        });
}

std::optional<FirstThreeFieldRecord> ServiceClient::PostValue(std::string_view value) const {
    return Guarded(texts::kPostValueErrorPrefix, std::optional<FirstThreeFieldRecord>(), [&] {
        PostValueBody body;
        body.Value = std::string(value);
        // JSON travels as UTF-8 both ways.
        const std::string answer = SendRequestAlt(texts::kPostMethodName, texts::kPostValuePath,
                                                  WriteJson(body), settings_.FixedHeaderValue);
        // ReadJson's optional is passed through unchanged, so nullopt can come back without a
        // catch having run.
        return ReadJson<FirstThreeFieldRecord>(answer);
    });
}

std::string ServiceClient::UploadFile(std::string_view headerValue, int32_t id,
                                      std::string_view fileName,
                                      std::span<const uint8_t> data) const {
    // The failure value is also what an empty answer gives, so the result alone does not tell the
    // two apart.
    return Guarded(texts::kUploadFileErrorPrefix, std::string(), [&] {
        // An id of 42 gives api/upload/42/file; a number needs no escaping.
        const std::string path = std::string(texts::kUploadPathPrefix) + std::to_string(id) +
                                 std::string(texts::kUploadPathSuffix);
        // The answer is UTF-8 text, handed on as it came.
        return UploadMultipart(path, fileName, data, headerValue);
    });
}

}  // namespace exhibra::service
