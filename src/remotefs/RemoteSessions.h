// Where sessions come from: each protocol registers how it makes a remote file system
// for a site, and callers ask for one by the site alone.
#pragma once

#include "RemoteFileSystem.h"

#include <functional>
#include <map>
#include <memory>

class RemoteSessions {
public:
    using Maker = std::function<std::unique_ptr<RemoteFileSystem>(const RemoteSite& site)>;

    void Register(RemoteSite::Protocol protocol, Maker make) {
        m_makers[protocol] = std::move(make);
    }
    // A new session for the site, not yet connected; none when its protocol has no maker.
    std::unique_ptr<RemoteFileSystem> Make(const RemoteSite& site) const {
        const auto found = m_makers.find(site.protocol);
        return found != m_makers.end() && found->second ? found->second(site) : nullptr;
    }
    bool Knows(RemoteSite::Protocol protocol) const { return m_makers.count(protocol) != 0; }

private:
    std::map<RemoteSite::Protocol, Maker> m_makers;
};
