// The walks of the media sync: each entry of a group, or of every group, in turn.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/data/data_store.h"
#include "app/data/sync_support.h"
#include "app/data/texts.h"
#include "core/log.h"

namespace exhibra::app::data {

using sync::Line;
using sync::Outcome;
using sync::RequestLine;

// One sync's walk: its entries one after the other. It is background work for as long as it
// lives, and its last copy, wherever it goes, ends it.
struct DataStore::Walk {
    Walk(std::string_view prefix, std::string_view failed_prefix, std::shared_ptr<void> hold,
         std::function<void()> done)
        : prefix(prefix),
          failed_prefix(failed_prefix),
          hold(std::move(hold)),
          done(std::move(done)) {}
    ~Walk() {
        try {
            SayOwed();
        } catch (const std::exception&) {
            // A line that cannot be made is not worth more than the walk's end.
        }
        if (done)
            done();
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // Lines the walk owes the log, made only when said. The lines of an entry found up to date
    // and those of the next entry's request are said once that request is on its way, so that
    // its wait covers their making; anything else the walk logs comes after them.
    struct RequestOf {
        const std::string* url;
    };
    struct UpToDate {
        const std::string* url;
    };
    using Owed = std::variant<std::string, RequestOf, RemoteTime, UpToDate>;
    void Owe(Owed line) { owed.push_back(std::move(line)); }
    void SayOwed() {
        for (Owed& line : owed) {
            if (auto* made = std::get_if<std::string>(&line))
                core::Log(*made);
            else if (auto* request = std::get_if<RequestOf>(&line))
                core::Log(RequestLine(*request->url));
            else if (auto* remote = std::get_if<RemoteTime>(&line))
                core::Log(RemoteLine(*remote));
            else if (auto* current = std::get_if<UpToDate>(&line))
                core::Log(Line({prefix, *current->url, texts::SyncUpToDateSuffix}));
        }
        owed.clear();
    }

    std::string_view prefix;
    std::string_view failed_prefix;
    std::vector<std::string> urls;
    size_t next = 0;
    // The copy of entry `ahead->first`, looked at while the entry before it waited for its
    // answer. It stands only while that entry writes no copy.
    std::optional<std::pair<size_t, CopyLook>> ahead;
    std::vector<Owed> owed;
    std::shared_ptr<void> hold;
    std::function<void()> done;
};

void DataStore::SyncFileGroup(int32_t groupKey, int32_t groupSubKey) {
    Outcome<bool> ended;
    StartSyncFileGroup(groupKey, groupSubKey, [&ended] { ended.Set(true); });
    ended.Wait();
}

void DataStore::SyncAll() {
    Outcome<bool> ended;
    StartSyncAll([&ended] { ended.Set(true); });
    ended.Wait();
}

void DataStore::StartSyncFileGroup(int32_t groupKey, int32_t groupSubKey,
                                   std::function<void()> done) {
    auto walk = std::make_shared<Walk>(texts::SyncFileGroupPrefix, texts::SyncFileGroupFailedPrefix,
                                       HoldWork(), std::move(done));
    try {
        core::Log(texts::LogSyncFileGroup);
        const auto group = FindFileGroup(groupKey, groupSubKey);
        if (!group)
            return;
        for (const service::FileEntry& entry : group->Files)
            walk->urls.push_back(entry.Url);
    } catch (const std::exception& error) {
        core::LogFailure(texts::SyncFileGroupFailedPrefix, error);
        return;
    }
    Continue(walk);
}

void DataStore::StartSyncAll(std::function<void()> done) {
    auto walk = std::make_shared<Walk>(texts::SyncAllPrefix, texts::SyncAllFailedPrefix, HoldWork(),
                                       std::move(done));
    try {
        core::Log(texts::LogSyncAll);
        // The record never changes once current; a refresh meanwhile swaps in another.
        const auto data = Data();
        if (!data || !data->Groups)
            return;
        for (const service::FileGroup& group : *data->Groups) {
            for (const service::FileEntry& entry : group.Files)
                walk->urls.push_back(entry.Url);
        }
    } catch (const std::exception& error) {
        core::LogFailure(texts::SyncAllFailedPrefix, error);
        return;
    }
    Continue(walk);
}

void DataStore::Continue(const std::shared_ptr<Walk>& walk) {
    try {
        while (walk->next < walk->urls.size()) {
            const size_t index = walk->next++;
            const std::string& url = walk->urls[index];
            auto next = [this, walk] { Continue(walk); };
            // One look at the copy answers both questions: a sync of up-to-date copies costs
            // little more than its requests.
            CopyLook local = walk->ahead && walk->ahead->first == index
                                 ? std::move(walk->ahead->second)
                                 : LookAtCopy(url);
            walk->ahead.reset();
            if (!local.time) {
                walk->SayOwed();
                if (StartDownload(url, next))
                    return;
                continue;
            }
            walk->Owe(std::move(local.line));
            walk->Owe(Walk::RequestOf{&url});
            // While the answer is on its way, the lines owed are said and the next copy is
            // looked at: the walk then goes on from the answer to the next request at once.
            auto meanwhile = [this, walk, index] {
                walk->SayOwed();
                if (index + 1 < walk->urls.size())
                    walk->ahead.emplace(index + 1, LookAtCopy(walk->urls[index + 1]));
            };
            StartRemoteLastModified(
                url,
                [this, walk, &url, time = *local.time, next = std::move(next)](RemoteTime remote) {
                    // Still owed when the request failed before it was on its way.
                    walk->SayOwed();
                    if (time.Ticks() < remote.time.Ticks()) {
                        // The copy it writes may be the next entry's too.
                        walk->ahead.reset();
                        core::Log(RemoteLine(remote));
                        core::Log(Line({walk->prefix, url, texts::SyncDownloadSuffix}));
                        if (StartDownload(url, next))
                            return;
                    } else {
                        walk->Owe(std::move(remote));
                        walk->Owe(Walk::UpToDate{&url});
                    }
                    next();
                },
                std::move(meanwhile));
            return;
        }
        walk->SayOwed();
    } catch (const std::exception& error) {
        walk->SayOwed();
        core::LogFailure(walk->failed_prefix, error);
    }
}

}  // namespace exhibra::app::data
