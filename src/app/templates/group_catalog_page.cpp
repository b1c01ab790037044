/*
 * Writes a list of catalogs as HTML, one list item per catalog with its name and number and, below
 * that, a link for each group it refers to. The head and tail are written even without a model; an
 * empty list still gives an empty list element. Fixed markup goes out raw through WriteLiteral,
 * while model values pass through Write or WriteAttribute and are encoded.
 */
#include "app/templates/group_catalog_page.h"

#include <fmt/format.h>

#include "app/templates/texts.h"

namespace exhibra::app::templates {

void GroupCatalogPage::Execute() {
    WriteLiteral(texts::CatalogPageHead);
    if (model_) {
        WriteLiteral(texts::CatalogListStart);
        for (const service::GroupCatalog& catalog : *model_) {
            WriteLiteral(texts::CatalogStart);
            Write(
                fmt::format("{}{}{}", catalog.Name, texts::CatalogNumberSeparator, catalog.Number));
            WriteLiteral(texts::CatalogLineEnd);
            if (catalog.References) {
                for (const service::GroupReference& reference : *catalog.References) {
                    WriteLiteral(texts::ReferenceStart);
                    // GroupKey 12 with GroupSubKey 3 gives href="#group-12-3". The part's own
                    // prefix stays empty because the first written part takes the attribute's
                    // prefix.
                    WriteAttribute(
                        texts::ReferenceAttributeName, texts::ReferenceAttributePrefix,
                        texts::ReferenceAttributeSuffix,
                        {{"",
                          fmt::format("{}{}{}{}", texts::ReferenceLinkStart, reference.GroupKey,
                                      texts::ReferenceKeySeparator, reference.GroupSubKey),
                          false}});
                    WriteLiteral(texts::ReferenceNameStart);
                    Write(reference.Name);
                    WriteLiteral(texts::ReferenceNameEnd);
                    WriteLiteral(texts::CatalogLineEnd);
                }
            }
            WriteLiteral(texts::CatalogEnd);
        }
        WriteLiteral(texts::CatalogListEnd);
    }
    WriteLiteral(texts::CatalogPageTail);
}

}  // namespace exhibra::app::templates
