// The local page of a list of catalogs, each with links to the groups it refers to.
#pragma once

#include <optional>
#include <vector>

#include "app/templates/page_template.h"
#include "service/catalog_records.h"

namespace exhibra::app::templates {

class GroupCatalogPage : public GroupCatalogPageBase {
  public:
    GroupCatalogPage() = default;

    const std::optional<std::vector<service::GroupCatalog>>& Model() const { return model_; }
    void SetModel(std::optional<std::vector<service::GroupCatalog>> model) {
        model_ = std::move(model);
    }

    void Execute() override;

  private:
    std::optional<std::vector<service::GroupCatalog>> model_;
};

}  // namespace exhibra::app::templates
