#pragma once

#include <string>

// Where the relay client connects and how it logs in. Read from a settings file that only
// its owner may read or write:
//
//   # relay server
//   host = relay.example.net
//   port = 18918
//   realm_id = 918
//   realm_passwd = ******
//
// The file is $ZU_DALI_RELAY_CONFIG, else $XDG_CONFIG_HOME/zuvaro/dali-relay.conf, else
// ~/.config/zuvaro/dali-relay.conf. Host and password have no built-in value: without
// them the client never connects.
struct RelaySettings {
    static constexpr int kDefaultPort = 18918;
    static constexpr int kDefaultRealmId = 918;
    static constexpr const char* kPathVariable = "ZU_DALI_RELAY_CONFIG";

    std::string host;
    int port = kDefaultPort;
    int realm_id = kDefaultRealmId;
    std::string realm_passwd;

    // Enough to log in: a host, a port, a realm and its password.
    bool Complete() const;

    // The settings file's path; empty when no home folder is known.
    static std::string Path();
    // Reads `path` over the defaults. A missing file gives the defaults and true; a file
    // that others may read or write, that is not a regular file of this user, or that
    // holds a bad value gives false with the reason in `error` (no value is taken from a
    // refused file).
    static bool Load(const std::string& path, RelaySettings& out, std::string* error);
};
