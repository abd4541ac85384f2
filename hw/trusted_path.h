// Whether a directory can be reached without another user being able to
// change what the path names: every component from "/" down is a real
// directory (never a symbolic link), owned by root or by this user, and not
// writable by anyone else unless it is sticky (as /tmp is: others may add
// entries there but cannot move or remove ours).
#pragma once

#include <string>

namespace hw {

// Empty when `dir` (absolute) passes; otherwise why not, naming the
// component, e.g. "/srv/b/root/run is a symbolic link". A component that does
// not exist is a problem too ("... does not exist").
std::string UntrustedComponent(const std::string& dir);

// The folder `below` (a relative path) inside the folder `base`, which the
// caller has found sound: every component that exists is a real directory
// of root or this user that nobody else can write, sticky or not, so nobody
// else can make a missing one either. A link met on the way was put there
// by the folder's owner; it is followed when where it leads passes
// UntrustedComponent and the rest of the walk. Empty, or why not, naming
// the component as UntrustedComponent does.
std::string UntrustedBelow(const std::string& base, const std::string& below);

// Why a file or directory with this mode and owner (from its status) is
// not trusted, or empty: it must belong to root or this user and be
// writable by nobody else (a sticky directory excepted).
std::string ForeignReason(unsigned mode, unsigned uid);

}  // namespace hw
