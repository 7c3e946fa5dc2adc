#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Who may use telephonyd: root, the daemon's own user, and the members of
// one configured group (the group named with --group; none by default).
// The peer is known by the credentials the kernel took when it connected
// (SO_PEERCRED, and SO_PEERGROUPS for the groups the process holds),
// never by anything it says.
namespace telephonyd {

class PeerAccess {
 public:
  // `group`: the allowed group, or none.
  PeerAccess(uid_t ownUser, std::optional<gid_t> group) : m_ownUser(ownUser), m_group(group) {}

  // True when the peer on `fd` may be served; otherwise `*why` tells who it
  // is and why it is refused.
  bool Check(int fd, std::string* why) const;

  // True when a process of user `uid` with the groups `groups` (primary
  // and supplementary) may be served.
  bool Allows(uid_t uid, const std::vector<gid_t>& groups) const;

 private:
  uid_t m_ownUser;
  std::optional<gid_t> m_group;
};

// The group named `name` (or a number): its id, or none when there is no such group.
std::optional<gid_t> FindGroup(const std::string& name);

}  // namespace telephonyd
