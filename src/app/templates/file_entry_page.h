// The local page of one file entry: title, media element for the downloaded copy, description.
#pragma once

#include <optional>

#include "app/templates/page_template.h"
#include "service/file_records.h"

namespace exhibra::app::templates {

class FileEntryPage : public FileEntryPageBase {
  public:
    FileEntryPage() = default;

    const std::optional<service::FileEntry>& Model() const { return model_; }
    void SetModel(std::optional<service::FileEntry> model) { model_ = std::move(model); }

    // Without a model, a short page saying the entry is missing. Throws std::invalid_argument
    // when the entry's URL is not an absolute URI.
    void Execute() override;

  private:
    std::optional<service::FileEntry> model_;
};

}  // namespace exhibra::app::templates
