/*
 * Decides whether the process at the other end of a Unix socket may be served, using the
 * credentials the kernel recorded for it. Check reads SO_PEERCRED for the peer's uid, gid and pid,
 * collects its groups with PeerGroups and passes them to Allows. On refusal, Check builds its
 * message from the uid, the user name when the password database has one, and the pid. FindGroup
 * turns a --group argument into a gid, trying it as a group name first and then as a decimal
 * number.
 */
#include "telephony/daemon/peer_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace telephonyd {

namespace {

// Gives an empty name when the uid has no entry or the lookup fails, including when the entry does
// not fit the 4096-byte buffer; the refusal text then leaves the name out.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "";
}

// The groups the peer process holds: its primary group and those it
// carries (SO_PEERGROUPS); empty when they cannot be read.
std::vector<gid_t> PeerGroups(int fd, gid_t primary) {
  // Starts with room for 64 groups. On ERANGE the kernel has written the length it needs, so the
  // vector is resized and read once more. Any other failure yields only the primary group.
  std::vector<gid_t> groups(64);
  socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) {
    if (errno != ERANGE) return {primary};
    groups.resize(length / sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) return {primary};
  }
  groups.resize(length / sizeof(gid_t));
  // The primary group is appended to what the kernel returned, so membership through the primary
  // group counts too.
  groups.push_back(primary);
  return groups;
}

}  // namespace

bool PeerAccess::Allows(uid_t uid, const std::vector<gid_t>& groups) const {
  // Root and the daemon's own user pass without any group check; group membership counts only when
  // a group was configured.
  return uid == 0 || uid == m_ownUser ||
         (m_group && std::find(groups.begin(), groups.end(), *m_group) != groups.end());
}

bool PeerAccess::Check(int fd, std::string* why) const {
  ucred peer{};
  socklen_t length = sizeof(peer);
  // A short read of ucred is treated like a failed read, so uid and pid are never taken from a
  // partial structure.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer)) {
    *why = "the peer's credentials cannot be read";
    return false;
  }
  if (Allows(peer.uid, PeerGroups(fd, peer.gid))) {
    return true;
  }
  const std::string name = UserName(peer.uid);
  *why = "user " + (name.empty() ? std::string() : name + " ") + "(uid " + std::to_string(peer.uid) +
         ", process " + std::to_string(peer.pid) + ") is not root, telephonyd's user or a member of " +
         (m_group ? "group " + std::to_string(*m_group) : std::string("the telephony group (none is set)"));
  return false;
}

std::optional<gid_t> FindGroup(const std::string& name) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_gid;
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(name.c_str(), &end, 10);
  // The whole string must be digits: "12x" stops end at 'x' and is refused, and the empty string
  // is refused by the emptiness test.
  if (!name.empty() && end != nullptr && *end == '\0') {
    return static_cast<gid_t>(number);
  }
  return std::nullopt;
}

}  // namespace telephonyd
