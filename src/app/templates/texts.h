// Fixed texts of the local page templates: the literal pieces of each page.
#pragma once

#include <array>
#include <string_view>

#include "app/data/texts.h"
#include "app/texts.h"

namespace exhibra::app::templates::texts {

using Text = std::string_view;

// The two texts of a truth value, the same the web host appends to the URLs it loads.
using app::texts::FalseText;
using app::texts::TrueText;

// --- Media files (entry and group pages) ----------------------------------------------------

inline constexpr std::array<Text, 3> FirstKindExtensions = {".jpg", ".jpeg", ".png"};
inline constexpr Text SecondKindExtension = ".mp4";
inline constexpr Text FileAttributeName = "src";
inline constexpr Text FileAttributePrefix = " src=\"";
inline constexpr Text FileAttributeSuffix = "\"";
// Relative to the Documents folder, the base URL of a local page: the store's folder.
inline constexpr Text FileFolderPath = "OfflineStore/";
static_assert(FileFolderPath.substr(0, FileFolderPath.size() - 1) == data::texts::StoreFolderName &&
                  FileFolderPath.back() == '/',
              "the pages must find the copies where the store keeps them");

// Shared opening of every page, up to and including <body>.
#define EXHIBRA_PAGE_HEAD                                                       \
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/>"                    \
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>" \
    "<title>Exhibra</title></head><body>"

// --- FileEntryPage --------------------------------------------------------------------------

inline constexpr Text EntryPageHead = EXHIBRA_PAGE_HEAD;
inline constexpr Text EntryPageStart = "<div class=\"entry\">";
inline constexpr Text EntryTitleStart = "<h1>";
inline constexpr Text EntryTitleEnd = "</h1>";
inline constexpr Text FirstKindStart = "<div class=\"media\"><img";
inline constexpr Text FirstKindEnd = " alt=\"\"/></div>";
inline constexpr Text SecondKindStart = "<div class=\"media\"><video controls=\"controls\"";
inline constexpr Text SecondKindEnd = "></video></div>";
inline constexpr Text EntryDescriptionStart = "<div class=\"description\">";
// Also closes the entry that EntryPageStart opened.
inline constexpr Text EntryDescriptionEnd = "</div></div>";
inline constexpr Text EntryMissing = "<p class=\"missing\">This item is not available offline.</p>";
// A way out of a page laid over the web view: the close command.
inline constexpr Text EntryPageTail =
    "<p class=\"close\"><a href=\"" EXHIBRA_LOCAL_CLOSE_URL "\">Close</a></p></body></html>\n";

// --- FileGroupPage --------------------------------------------------------------------------

// Leaves the heading open for the group's title.
inline constexpr Text GroupPageHead = EXHIBRA_PAGE_HEAD "<h1>";
inline constexpr Text GroupPageIntro = "</h1><p>Files of this group kept on this device.</p>";
inline constexpr Text GroupListStart = "<ul class=\"files\">";
inline constexpr Text GroupListEnd = "</ul>";
inline constexpr Text GroupItemStart = "<li><h2>";
inline constexpr Text GroupItemTitleEnd = "</h2><p>";
inline constexpr Text FileInfoNameLabel = "File: ";
inline constexpr Text FileInfoExtensionLabel = ", extension: ";
inline constexpr Text FileInfoExistsLabel = ", on this device: ";
inline constexpr Text GroupItemInfoEnd = "</p>";
inline constexpr Text GroupFirstKindStart = "<div class=\"media\"><img alt=\"\"";
inline constexpr Text GroupFirstKindEnd = "</div>";
inline constexpr Text GroupSecondKindStart = "<div class=\"media\"><video controls=\"controls\"";
inline constexpr Text GroupSecondKindEnd = "</video></div>";
// Closes the media element's start tag; the image's own end is the HTML void form.
inline constexpr Text GroupMediaEnd = ">";
inline constexpr Text GroupItemEnd = "</li>";
inline constexpr Text GroupNoFiles = "<p class=\"missing\">No files.</p>";
inline constexpr Text GroupPageTail = "</body></html>\n";

// --- GroupCatalogPage -----------------------------------------------------------------------

inline constexpr Text CatalogPageHead = EXHIBRA_PAGE_HEAD;
inline constexpr Text CatalogListStart = "<ul class=\"catalogs\">";
inline constexpr Text CatalogListEnd = "</ul>";
inline constexpr Text CatalogStart = "<li>";
inline constexpr Text CatalogEnd = "</li>";
inline constexpr Text CatalogNumberSeparator = " - ";
inline constexpr Text CatalogLineEnd = "<br/>";
inline constexpr Text ReferenceStart = "<a";
inline constexpr Text ReferenceAttributeName = "href";
inline constexpr Text ReferenceAttributePrefix = " href=\"";
inline constexpr Text ReferenceAttributeSuffix = "\"";
inline constexpr Text ReferenceLinkStart = "#group-";
inline constexpr Text ReferenceKeySeparator = "-";
inline constexpr Text ReferenceNameStart = ">";
inline constexpr Text ReferenceNameEnd = "</a>";
inline constexpr Text CatalogPageTail = "</body></html>\n";

#undef EXHIBRA_PAGE_HEAD

}  // namespace exhibra::app::templates::texts
