/*
 * Writes the page of one file entry from top to bottom, with a media element only when the entry's
 * URL yields a known kind, or a short notice when no model was set.
 */
#include "app/templates/file_entry_page.h"

#include "app/templates/media_file.h"
#include "app/templates/texts.h"

namespace exhibra::app::templates {

void FileEntryPage::Execute() {
    WriteLiteral(texts::EntryPageHead);
    if (!model_) {
        WriteLiteral(texts::EntryMissing);
        WriteLiteral(texts::EntryPageTail);
        return;
    }
    const service::FileEntry& entry = *model_;
    WriteLiteral(texts::EntryPageStart);
    // Throws for a URL that is not an absolute URI, when the head and the start have already been
    // written.
    const MediaFile file = DescribeMediaFile(entry.Url);
    WriteLiteral(texts::EntryTitleStart);
    Write(entry.Title);
    WriteLiteral(texts::EntryTitleEnd);
    if (file.Kind != MediaKind::None) {
        const bool first = file.Kind == MediaKind::First;
        WriteLiteral(first ? texts::FirstKindStart : texts::SecondKindStart);
        // The value joins two parts: the fixed folder path, marked true as literal, and the
        // entry's own segment, marked false.
        WriteAttribute(
            texts::FileAttributeName, texts::FileAttributePrefix, texts::FileAttributeSuffix,
            {{"", std::string(texts::FileFolderPath), true}, {"", file.PathSegment, false}});
        WriteLiteral(first ? texts::FirstKindEnd : texts::SecondKindEnd);
    }
    WriteLiteral(texts::EntryDescriptionStart);
    // Unencoded on purpose: the description's markup takes effect.
    WriteLiteral(entry.Description);
    WriteLiteral(texts::EntryDescriptionEnd);
    WriteLiteral(texts::EntryPageTail);
}

}  // namespace exhibra::app::templates
