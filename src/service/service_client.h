// The client of the HTTP service: keyed record, group and catalog lists, session value, upload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/catalog_records.h"
#include "service/file_records.h"
#include "service/http_client.h"
#include "service/json_records.h"
#include "service/keyed_record.h"
#include "service/texts.h"

namespace exhibra::service {

struct ServiceClientSettings {
    // Sent in the request header by PostValue in place of any caller's value.
    std::string FixedHeaderValue = std::string(texts::kDefaultFixedHeaderValue);
    // The HTTP facility's own defaults; the client adds none but the body limit below.
    HttpOptions Http;
    // A service answer longer than this fails as a transport failure does; generous, so only
    // a service that has gone wrong reaches it.
    size_t MaxBodyBytes = size_t{256} << 20;
};

// Every operation is synchronous and safe to call from any number of threads at once. None
// throws: a failure writes one log line with the operation's own prefix and gives nullopt (the
// empty text for UploadFile). An empty list is a success.
class ServiceClient {
  public:
    explicit ServiceClient(std::string baseUrl, ServiceClientSettings settings = {});

    std::optional<KeyedRecord> GetByKey(std::string_view headerValue, std::string_view key) const;
    std::optional<std::vector<FileGroup>> GetFirstResource(std::string_view headerValue) const;
    // The catalog list, read like the group list with GroupCatalog items.
    std::optional<std::vector<GroupCatalog>> GetSecondResource(std::string_view headerValue) const;
    // Also nullopt, without a log line, when the service answers the JSON literal null.
    std::optional<FirstThreeFieldRecord> PostValue(std::string_view value) const;
    std::string UploadFile(std::string_view headerValue, int32_t id, std::string_view fileName,
                           std::span<const uint8_t> data) const;

  private:
    std::string SendRequest(std::string_view method, std::string_view path,
                            std::optional<std::string> body, std::string_view headerValue) const;
    // As SendRequest, with the JSON content type.
    std::string SendRequestAlt(std::string_view method, std::string_view path,
                               std::optional<std::string> body, std::string_view headerValue) const;
    std::string UploadMultipart(std::string_view path, std::string_view fileName,
                                std::span<const uint8_t> data, std::string_view headerValue) const;
    std::string Send(std::string_view method, std::string_view path,
                     std::optional<std::string> body, std::string_view content_type,
                     std::string_view headerValue) const;
    std::string Url(std::string_view path) const;

    std::string base_url_;
    ServiceClientSettings settings_;
    HttpClient http_;
};

// The multipart/form-data body of one file part, as the upload sends it; exposed for tests.
struct MultipartBody {
    std::string content_type;
    std::string bytes;
};
// `ticks` seeds the boundary; it is moved on while the data happens to contain the boundary.
MultipartBody BuildMultipartBody(int64_t ticks, std::string_view fileName,
                                 std::span<const uint8_t> data);

}  // namespace exhibra::service
