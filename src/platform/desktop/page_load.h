// The desktop web view's load model: the document shown, the load on its way and a route held
// for it. It knows no engine: the view tells it what the engine reports and does what it says.
#pragma once

#include <optional>
#include <string>

namespace exhibra::platform::desktop {

// Main thread.
class PageLoad {
  public:
    // What a load of the application's does.
    enum class Step {
        MoveWithinPage,  // the engine moves within the document shown; no load is reported
        HoldRoute,       // kept until the load on its way, the application's or the page's, ends
        NewLoad          // stop what is on its way, then load
    };

    // The application asks for `url`; `engine_url` is what the engine shows now (the document's
    // URL once the page changed it itself, or the URL of a load on its way).
    Step Load(const std::string& url, const std::optional<std::string>& engine_url);
    // The application loads a page made from a string, shown at `url`: a new load, never given
    // again.
    void LoadHtml(const std::string& url);

    // --- what the engine reports
    // The engine's spelling of the URL of the application's newest load.
    void Requested(const std::string& url);
    // The engine offered the action of the application's newest load and it was allowed or not.
    // Until then, what the engine reports is of the load it replaced.
    void Decided(bool allowed);
    // A server's redirect of the load on its way, to `url`.
    void Redirected(const std::string& url);
    // The engine was allowed a navigation the page asked for, to `url`: the page's own or one of
    // its frames', which the engine does not tell apart. Until the engine starts a load or
    // PageWaitLapsed, a route waits as for a load on its way, since moving within the document
    // would cancel the page's load before it starts. A move within the document shown is none.
    // True when it now waits for the engine's start.
    bool PageAllowed(const std::string& url);
    // No load started after what the page was allowed (a frame's navigation, or one the engine
    // dropped). True when a route waiting for it is to be given now.
    bool PageWaitLapsed();
    void Started();
    // A document committed at `url`. True when a route held for the load that arrived is to be
    // given now (TakeHeldRoute), in that document; one that waited for a page's link that left
    // the site is dropped.
    bool Committed(const std::optional<std::string>& url);
    // True when a route held for a page's load that failed is to be given now to the document
    // still shown.
    bool Failed();
    // The engine stopped loading (nothing more is on its way there). The URL to load once more
    // when a load of the application's started and then ended with no commit and no failure, the
    // first time. A route that waited for a page's load then goes to the document shown.
    std::optional<std::string> LoadingEnded();
    void ProcessEnded();

    // The route held for the load on its way, or given at its outcome and not yet loaded.
    const std::optional<std::string>& HeldRoute() const { return held_route_; }
    // The URL of the application's load on its way (where the server's redirects took it), the
    // held route first: the engine's URL names the document before while that load is
    // provisional. Nullopt when none of the application's is on its way.
    std::optional<std::string> PendingUrl() const;
    std::optional<std::string> TakeHeldRoute();
    // The URL of the committed document, as the engine shows it while nothing is on its way
    // (`engine_url`), else as it committed or last moved; nullopt while none is shown (before
    // the first commit, after the web process ended).
    std::optional<std::string> ShownDocument(const std::optional<std::string>& engine_url) const;
    bool LoadOnItsWay() const { return pending_.has_value(); }
    // A route waits: a load is on its way, or the page was allowed one not started yet.
    bool RouteWaits() const { return pending_.has_value() || page_allowed_; }

  private:
    struct Pending {
        std::string url;
        bool ours = true;      // the application's, else the page's
        bool allowed = false;  // its action came and was allowed
        bool started = false;
        bool given_again = false;
    };
    // Whether the pending load is the one the engine reports about: the application's only once
    // the engine has started it (before, a report is of a load it replaced); the page's always.
    bool ReportIsOfPending() const;
    // The held route moved into the document that `url` names.
    void RebaseHeldRoute(const std::string& url);
    // The load on its way ended with no commit.
    void EndedWithoutCommit();

    std::optional<std::string> shown_;
    std::optional<Pending> pending_;
    std::optional<std::string> held_route_;
    bool page_allowed_ = false;
};

}  // namespace exhibra::platform::desktop
