/*
 * Writes the page of a file group: its title, then one item per file with a line of file details
 * and, for a known media kind, a media element. Each file's URL is reduced to a name, which is
 * looked up in the store's folder to report whether the copy is there.
 */
#include "app/templates/file_group_page.h"

#include <filesystem>
#include <system_error>

#include "app/data/store_folder.h"
#include "app/templates/media_file.h"
#include "app/templates/texts.h"

namespace exhibra::app::templates {

void FileGroupPage::Execute() {
    WriteLiteral(texts::GroupPageHead);
    if (model_) {
        Write(model_->Title);
    }
    WriteLiteral(texts::GroupPageIntro);
    // Only a missing model gives this text; a group without files gets a list with no items.
    if (!model_) {
        WriteLiteral(texts::GroupNoFiles);
        WriteLiteral(texts::GroupPageTail);
        return;
    }
    const std::filesystem::path folder = data::StoreFolder();
    WriteLiteral(texts::GroupListStart);
    for (const service::FileEntry& entry : model_->Files) {
        const MediaFile file = DescribeMediaFile(entry.Url);
        // With an error code, a path that cannot be examined counts as not existing instead of
        // throwing and ending the page.
        std::error_code error;
        // The copies live in the store's folder, where the media sync puts them.
        const bool exists =
            !file.Name.empty() && std::filesystem::is_regular_file(folder / file.Name, error);
        WriteLiteral(texts::GroupItemStart);
        Write(entry.Title);
        WriteLiteral(texts::GroupItemTitleEnd);
        std::string info;
        info.append(texts::FileInfoNameLabel)
            .append(file.Name)
            .append(texts::FileInfoExtensionLabel)
            .append(file.Extension)
            .append(texts::FileInfoExistsLabel)
            .append(exists ? texts::TrueText : texts::FalseText);
        // The details are joined first so that names taken from the URL pass through Write, not
        // WriteLiteral.
        Write(info);
        WriteLiteral(texts::GroupItemInfoEnd);
        // Depends on the kind alone: the element is written even when the copy does not exist.
        if (file.Kind != MediaKind::None) {
            const bool first = file.Kind == MediaKind::First;
            WriteLiteral(first ? texts::GroupFirstKindStart : texts::GroupSecondKindStart);
            WriteAttribute(
                texts::FileAttributeName, texts::FileAttributePrefix, texts::FileAttributeSuffix,
                {{"", std::string(texts::FileFolderPath), true}, {"", file.PathSegment, false}});
            WriteLiteral(texts::GroupMediaEnd);
            WriteLiteral(first ? texts::GroupFirstKindEnd : texts::GroupSecondKindEnd);
        }
        WriteLiteral(texts::GroupItemEnd);
    }
    WriteLiteral(texts::GroupListEnd);
    WriteLiteral(texts::GroupPageTail);
}

}  // namespace exhibra::app::templates
