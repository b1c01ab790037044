// Fixed texts of the service client and its records: element names, JSON members, paths, headers.
#pragma once

#include <array>
#include <string_view>

#include "core/text.h"

namespace exhibra::service::texts {

// ---- XML element names of the records -------------------------------------------------------
// A group and a reference carry their group's key pair under the same two names.
inline constexpr std::string_view kGroupKeyElement = "GroupKey";
inline constexpr std::string_view kGroupSubKeyElement = "GroupSubKey";
inline constexpr std::string_view kGroupTitleElement = "GroupTitle";
inline constexpr std::string_view kFilesElement = "Files";
inline constexpr std::string_view kFileElement = "File";
inline constexpr std::string_view kUrlElement = "Url";
inline constexpr std::string_view kDescriptionElement = "Description";
inline constexpr std::string_view kFileSubKeyElement = "FileSubKey";
inline constexpr std::string_view kFileKeyElement = "FileKey";
inline constexpr std::string_view kFileTitleElement = "FileTitle";
// The keyed record's identifier text and the catalog's identifier number share one name.
inline constexpr std::string_view kIdElement = "Id";
inline constexpr std::string_view kFirstValueElement = "FirstValue";
inline constexpr std::string_view kSecondValueElement = "SecondValue";
// One name for a catalog's name and a reference's name.
inline constexpr std::string_view kNameElement = "Name";
inline constexpr std::string_view kInfoTextElement = "InfoText";
inline constexpr std::string_view kExtraTextElement = "ExtraText";
inline constexpr std::string_view kNumberElement = "Number";
inline constexpr std::string_view kReferencesElement = "References";
inline constexpr std::string_view kReferenceElement = "Reference";

// Item element names of list documents: the record type's own name.
inline constexpr std::string_view kFileGroupTypeName = "FileGroup";
inline constexpr std::string_view kGroupCatalogTypeName = "GroupCatalog";

namespace detail {
constexpr std::array kDistinctElementNames = {
    kGroupKeyElement,      kGroupSubKeyElement, kGroupTitleElement,  kFilesElement,
    kFileElement,          kUrlElement,         kDescriptionElement, kFileSubKeyElement,
    kFileKeyElement,       kFileTitleElement,   kIdElement,          kFirstValueElement,
    kSecondValueElement,   kNameElement,        kInfoTextElement,    kExtraTextElement,
    kNumberElement,        kReferencesElement,  kReferenceElement,   kFileGroupTypeName,
    kGroupCatalogTypeName,
};
}  // namespace detail
// Every record element name other than the shared ones is a text of its own.
static_assert(core::AllDistinct(detail::kDistinctElementNames));

// ---- JSON member names ------------------------------------------------------------------------
inline constexpr std::string_view kValueMember = "value";
inline constexpr std::string_view kFirstMember = "first";
inline constexpr std::string_view kSecondMember = "second";
inline constexpr std::string_view kThirdMember = "third";
inline constexpr std::string_view kFourthMember = "fourth";
inline constexpr std::string_view kFifthMember = "fifth";
inline constexpr std::string_view kExtraMember = "extra";
// Numbered members of the wide records, index 0 holding "...1".
inline constexpr std::array<std::string_view, 14> kTextMembers = {
    "text1", "text2", "text3",  "text4",  "text5",  "text6",  "text7",
    "text8", "text9", "text10", "text11", "text12", "text13", "text14",
};
inline constexpr std::array<std::string_view, 8> kNumberMembers = {
    "number1", "number2", "number3", "number4", "number5", "number6", "number7", "number8",
};
inline constexpr std::array<std::string_view, 5> kFlagMembers = {
    "flag1", "flag2", "flag3", "flag4", "flag5",
};

// ---- HTTP requests of the service client -----------------------------------------------------
inline constexpr std::string_view kUrlJoiner = "/";
inline constexpr std::string_view kGetMethodName = "GET";
inline constexpr std::string_view kPostMethodName = "POST";
inline constexpr std::string_view kKeyPathPrefix = "api/keyed/";
inline constexpr std::string_view kFirstResourcePath = "api/groups";
inline constexpr std::string_view kSecondResourcePath = "api/catalogs";
inline constexpr std::string_view kPostValuePath = "api/session";
inline constexpr std::string_view kUploadPathPrefix = "api/upload/";
inline constexpr std::string_view kUploadPathSuffix = "/file";
inline constexpr std::string_view kRequestContentType = "text/xml; charset=utf-8";
inline constexpr std::string_view kAltRequestContentType = "application/json; charset=utf-8";
inline constexpr std::string_view kRequestHeaderName = "X-Exhibra-Session";
// Default of the client's FixedHeaderValue setting.
inline constexpr std::string_view kDefaultFixedHeaderValue = "exhibra-app";

// ---- Multipart upload body --------------------------------------------------------------------
inline constexpr std::string_view kMultipartTypePrefix = "multipart/form-data; boundary=";
inline constexpr std::string_view kBoundaryPrefix = "----ExhibraBoundary";
// fmt format of the boundary's tick count: 16 lower-case hex digits.
inline constexpr std::string_view kBoundaryTicksFormat = "{:016x}";
inline constexpr std::string_view kBoundaryLineStart = "\r\n--";
inline constexpr std::string_view kBoundaryLineEnd = "\r\n";
inline constexpr std::string_view kClosingBoundaryEnd = "--\r\n";
// fmt format: {0} the form-field name, {1} the file name.
inline constexpr std::string_view kPartHeaderFormat =
    "Content-Disposition: form-data; name=\"{0}\"; filename=\"{1}\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n";
inline constexpr std::string_view kFileFieldName = "file";

// ---- Log line prefixes, one per public operation ---------------------------------------------
inline constexpr std::string_view kGetByKeyErrorPrefix = "Service key request failed: ";
inline constexpr std::string_view kGetFirstResourceErrorPrefix = "Service group list failed: ";
inline constexpr std::string_view kGetSecondResourceErrorPrefix = "Service catalog list failed: ";
inline constexpr std::string_view kPostValueErrorPrefix = "Service session request failed: ";
inline constexpr std::string_view kUploadFileErrorPrefix = "Service upload failed: ";
// What an exchange's completion, or the work it runs meanwhile, threw.
inline constexpr std::string_view kCompletionFailedPrefix = "HTTP completion failed: ";
inline constexpr std::string_view kMeanwhileFailedPrefix = "HTTP work beside a request failed: ";
inline constexpr std::string_view kUnknownFailure = "unknown failure";

}  // namespace exhibra::service::texts
