// The local page of one file group: each entry's title, file facts and media element.
#pragma once

#include <optional>

#include "app/templates/page_template.h"
#include "service/file_records.h"

namespace exhibra::app::templates {

class FileGroupPage : public FileGroupPageBase {
  public:
    FileGroupPage() = default;

    const std::optional<service::FileGroup>& Model() const { return model_; }
    void SetModel(std::optional<service::FileGroup> model) { model_ = std::move(model); }

    // Throws std::invalid_argument when an entry's URL is not an absolute URI.
    void Execute() override;

  private:
    std::optional<service::FileGroup> model_;
};

}  // namespace exhibra::app::templates
