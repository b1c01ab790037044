// Fixed texts of the offline store: folder and file names, record elements, log lines.
#pragma once

#include <array>
#include <string_view>

#include "core/text.h"

#include "app/texts.h"

namespace exhibra::app::data::texts {

using Text = std::string_view;

// --- Folders and files ----------------------------------------------------------------------

// The store's folder inside Documents: the record file and the downloaded media copies.
inline constexpr Text StoreFolderName = "OfflineStore";
// Hidden, so that the folder limit's pattern never counts or deletes it.
inline constexpr Text DataFileName = ".offline-data.xml";
// The bundle folder copied into Documents at every launch.
inline constexpr Text BundleFolderName = "Content";
// A shell pattern over the names directly in the store folder; as in a shell, '*' matches no
// leading dot, so the record file and unfinished writes stay out of it.
inline constexpr Text FolderLimitPattern = "*";
// Unfinished writes: a temporary file in the target's folder, renamed over the target.
inline constexpr Text TempFilePattern = ".partial-XXXXXX";

// The one HTTP method of the connectivity probe, also that of the Last-Modified request.
using app::texts::ProbeMethodName;

// --- Offline record file --------------------------------------------------------------------

inline constexpr Text DataRootElement = "OfflineData";
inline constexpr Text TimestampElement = "Timestamp";
inline constexpr Text CatalogListElement = "Catalogs";
inline constexpr Text CatalogItemElement = "CatalogItem";
inline constexpr Text GroupListElement = "Groups";
inline constexpr Text GroupItemElement = "GroupItem";
inline constexpr Text Utf8ByteOrderMark = "\xEF\xBB\xBF";

inline constexpr Text ReadRecordFailedPrefix = "Offline data: element not read: ";
inline constexpr Text ReadCatalogFailedPrefix = "Offline data: catalog not read: ";
inline constexpr Text ReadGroupFailedPrefix = "Offline data: group not read: ";
inline constexpr Text NotADateTimeMessage = "not a date and time: ";
inline constexpr Text LoadFailedPrefix = "Offline data: cannot load the record file: ";
inline constexpr Text SaveFailedPrefix = "Offline data: cannot save the record file: ";

// --- Data store -----------------------------------------------------------------------------

inline constexpr Text CopyBundledFolderFailedPrefix = "Store: bundled folder not copied: ";
inline constexpr Text CopyBundleFileFailedPrefix = "Bundle copy failed: ";
inline constexpr Text CopiedBundleFilePrefix = "Bundle copy: ";
inline constexpr Text ExistsInDocumentsFailedPrefix = "Documents: cannot look for a file: ";
inline constexpr Text LogCheckForUpdate = "Update check for {} at version {}";
inline constexpr Text LogServiceVersion = "Service version {} at {}";
inline constexpr Text CheckForUpdateFailedPrefix = "Update check failed: ";
inline constexpr Text NotAVersionMessage = "not a version number: ";
inline constexpr Text SessionInfoFailedPrefix = "Session information failed: ";
inline constexpr Text UploadImageFailedPrefix = "Image upload failed: ";
inline constexpr Text LogFetchData = "Refresh: fetching the file groups";
inline constexpr Text FetchDataFailedPrefix = "Refresh: fetch failed: ";
inline constexpr Text LogRefreshCompleted = "Refresh: completed";
inline constexpr Text LogRefreshSaved = "Refresh: new offline data saved";
inline constexpr Text RefreshFailedPrefix = "Refresh failed: ";

// --- Media file sync ------------------------------------------------------------------------

inline constexpr Text LogSyncFileGroup = "Sync group: started";
inline constexpr Text SyncFileGroupPrefix = "Sync group: ";
inline constexpr Text SyncFileGroupFailedPrefix = "Sync group failed: ";
inline constexpr Text LogSyncAll = "Sync all: started";
inline constexpr Text SyncAllPrefix = "Sync all: ";
inline constexpr Text SyncAllFailedPrefix = "Sync all failed: ";
inline constexpr Text SyncDownloadSuffix = " is older here, downloading";
inline constexpr Text SyncUpToDateSuffix = " is up to date";
inline constexpr Text DownloadPrefix = "Download: ";
// Shared by the download's first line and the Last-Modified request's.
inline constexpr Text RequestSuffix = " requested";
inline constexpr Text LogDownloadStep = "Download: step done";
inline constexpr Text DownloadWritePrefix = "Download: writing ";
inline constexpr Text DownloadWriteSuffix = " into the store";
inline constexpr Text DownloadFailedPrefix = "Download failed: ";
inline constexpr Text RefusedFileNameMessage = "no safe local file name in URL ";
inline constexpr Text LocalTimePrefix = "Local copy last written: ";
inline constexpr Text LocalTimeFailedPrefix = "Local copy time unknown: ";
inline constexpr Text RemoteRequestPrefix = "Last-Modified: ";
inline constexpr Text RemoteTimePrefix = "Last-Modified is ";
inline constexpr Text RemoteStatusPrefix = "Last-Modified: answer ";
inline constexpr Text RemoteStatusSuffix = ", time unknown";
inline constexpr Text RemoteFailedPrefix = "Last-Modified failed: ";
inline constexpr Text LogFolderLimit = "Folder limit: trimming the store folder";
inline constexpr Text FolderLimitDeletePrefix = "Folder limit: deleting ";
inline constexpr Text FolderLimitDeleteSuffix = ", oldest first";
inline constexpr Text LogFolderLimitDeleted = "Folder limit: deleted";
inline constexpr Text FolderLimitFailedPrefix = "Folder limit failed: ";

// --- Messages of failures the store raises itself -------------------------------------------

inline constexpr Text NotAbsoluteUriMessage = "not an absolute URI: ";

namespace detail {
constexpr std::array kRecordFileElements = {TimestampElement, CatalogListElement,
                                            CatalogItemElement, GroupListElement, GroupItemElement};
}  // namespace detail
static_assert(core::AllDistinct(detail::kRecordFileElements),
              "the record file's element names must differ");

}  // namespace exhibra::app::data::texts
