// velmo-netfs: a passthrough file system for tests whose locks behave as
// those of a network mount under Linux. Every file operation goes to a
// backing folder; byte-range locks are kept in one table in this daemon,
// owner by owner (an open file description, or a process for classic POSIX
// locks), and every flock() becomes a byte-range lock of the whole file in
// that table under the same owner, as the NFS client makes of it.
//
//   velmo-netfs BACKING_FOLDER MOUNT_POINT
//
// Prints "ready" on its standard output once mounted and serves until
// SIGTERM, SIGINT or SIGHUP, then unmounts and ends.
#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/netfs/daemon/lock_table.h"

namespace {

constexpr double kCacheSeconds = 1.0;

// One backing file or folder the kernel knows, held by an O_PATH descriptor.
struct Inode {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t lookups = 0;
};

struct OpenDir {
  DIR* dir = nullptr;
  off_t offset = 0;
  dirent* pending = nullptr;  // read, but did not fit the last reply
};

// A lock or flock request, kept while it waits for its range.
struct LockRequest {
  fuse_req_t req;
  fuse_ino_t ino;
  netfs::HeldLock lock;
  netfs::LockKind kind;
  int flockOperation;  // LOCK_SH, LOCK_EX or LOCK_UN for a flock(), else 0
};

// Requests are served one at a time, in the order the kernel queues them:
// the release that a close sends on its way is then always handled before
// a lock request that another process makes after the close, as a network
// server sees them.
struct State {
  Inode root;
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<Inode>> inodes;
  netfs::LockTable locks;
  std::list<LockRequest> waiting;
  bool registering = false;
  bool interruptedAtOnce = false;
};

State g;

Inode& InodeOf(fuse_ino_t ino) {
  return ino == FUSE_ROOT_ID ? g.root : *reinterpret_cast<Inode*>(ino);
}

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

int StatOf(int fd, struct stat* st) {
  return fstatat(fd, "", st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int Lookup(fuse_ino_t parent, const char* name, fuse_entry_param* e) {
  *e = fuse_entry_param{};
  e->attr_timeout = e->entry_timeout = kCacheSeconds;
  const int fd = openat(InodeOf(parent).fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  if (const int err = StatOf(fd, &e->attr)) {
    close(fd);
    return err;
  }
  auto& slot = g.inodes[{e->attr.st_dev, e->attr.st_ino}];
  if (slot) {
    close(fd);
  } else {
    slot = std::make_unique<Inode>();
    slot->fd = fd;
    slot->dev = e->attr.st_dev;
    slot->ino = e->attr.st_ino;
  }
  ++slot->lookups;
  e->ino = reinterpret_cast<fuse_ino_t>(slot.get());
  return 0;
}

void ReplyEntry(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_entry_param e;
  if (const int err = Lookup(parent, name, &e)) {
    fuse_reply_err(req, err);
    return;
  }
  fuse_reply_entry(req, &e);
}

void Forget(fuse_ino_t ino, uint64_t count) {
  if (ino == FUSE_ROOT_ID) return;
  Inode& inode = InodeOf(ino);
  inode.lookups -= std::min(count, inode.lookups);
  if (inode.lookups == 0) {
    close(inode.fd);
    g.inodes.erase({inode.dev, inode.ino});
  }
}

// ---- the file system's operations ----------------------------------------

void OpInit(void*, fuse_conn_info* conn) {
  conn->want |= conn->capable & (FUSE_CAP_POSIX_LOCKS | FUSE_CAP_FLOCK_LOCKS);
  // Reads stay synchronous, so that no background reads hold back a release.
  conn->want &= ~(FUSE_CAP_ASYNC_READ | FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_READDIRPLUS |
                  FUSE_CAP_READDIRPLUS_AUTO);
}

void OpLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  ReplyEntry(req, parent, name);
}

void OpForget(fuse_req_t req, fuse_ino_t ino, uint64_t count) {
  Forget(ino, count);
  fuse_reply_none(req);
}

void OpForgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
  for (size_t i = 0; i < count; ++i) Forget(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void OpGetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  struct stat st;
  if (const int err = StatOf(InodeOf(ino).fd, &st)) {
    fuse_reply_err(req, err);
    return;
  }
  fuse_reply_attr(req, &st, kCacheSeconds);
}

void OpSetAttr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int valid, fuse_file_info* fi) {
  Inode& inode = InodeOf(ino);
  const std::string path = ProcPath(inode.fd);
  int r = 0;
  if (valid & FUSE_SET_ATTR_MODE)
    r = fi ? fchmod(int(fi->fh), attr->st_mode) : chmod(path.c_str(), attr->st_mode);
  if (r == 0 && (valid & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
    const uid_t uid = (valid & FUSE_SET_ATTR_UID) ? attr->st_uid : uid_t(-1);
    const gid_t gid = (valid & FUSE_SET_ATTR_GID) ? attr->st_gid : gid_t(-1);
    r = fchownat(inode.fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
  }
  if (r == 0 && (valid & FUSE_SET_ATTR_SIZE))
    r = fi ? ftruncate(int(fi->fh), attr->st_size) : truncate(path.c_str(), attr->st_size);
  if (r == 0 && (valid & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (valid & FUSE_SET_ATTR_ATIME_NOW)
      times[0].tv_nsec = UTIME_NOW;
    else if (valid & FUSE_SET_ATTR_ATIME)
      times[0] = attr->st_atim;
    if (valid & FUSE_SET_ATTR_MTIME_NOW)
      times[1].tv_nsec = UTIME_NOW;
    else if (valid & FUSE_SET_ATTR_MTIME)
      times[1] = attr->st_mtim;
    r = fi ? futimens(int(fi->fh), times) : utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  if (r != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  OpGetAttr(req, ino, fi);
}

void OpMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  if (mkdirat(InodeOf(parent).fd, name, mode) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  ReplyEntry(req, parent, name);
}

void OpUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_reply_err(req, unlinkat(InodeOf(parent).fd, name, 0) == 0 ? 0 : errno);
}

void OpRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_reply_err(req, unlinkat(InodeOf(parent).fd, name, AT_REMOVEDIR) == 0 ? 0 : errno);
}

void OpRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
              const char* newName, unsigned int flags) {
  const int r = renameat2(InodeOf(parent).fd, name, InodeOf(newParent).fd, newName, flags);
  fuse_reply_err(req, r == 0 ? 0 : errno);
}

void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const int fd = open(ProcPath(InodeOf(ino).fd).c_str(), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fi->fh = uint64_t(fd);
  if (fuse_reply_open(req, fi) != 0) close(fd);
}

void OpCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* fi) {
  const int fd =
      openat(InodeOf(parent).fd, name, ((fi->flags | O_CREAT) & ~O_NOFOLLOW) | O_CLOEXEC, mode);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_entry_param e;
  if (const int err = Lookup(parent, name, &e)) {
    close(fd);
    fuse_reply_err(req, err);
    return;
  }
  fi->fh = uint64_t(fd);
  if (fuse_reply_create(req, &e, fi) != 0) close(fd);
}

void OpRead(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  fuse_bufvec buf = FUSE_BUFVEC_INIT(size);
  buf.buf[0].flags = fuse_buf_flags(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  buf.buf[0].fd = int(fi->fh);
  buf.buf[0].pos = offset;
  fuse_reply_data(req, &buf, FUSE_BUF_SPLICE_MOVE);
}

void OpWrite(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t offset,
             fuse_file_info* fi) {
  const ssize_t n = pwrite(int(fi->fh), data, size, offset);
  if (n < 0)
    fuse_reply_err(req, errno);
  else
    fuse_reply_write(req, size_t(n));
}

void OpFsync(fuse_req_t req, fuse_ino_t, int dataOnly, fuse_file_info* fi) {
  const int r = dataOnly ? fdatasync(int(fi->fh)) : fsync(int(fi->fh));
  fuse_reply_err(req, r == 0 ? 0 : errno);
}

void OpStatfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st;
  if (fstatvfs(g.root.fd, &st) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_statfs(req, &st);
}

void OpOpenDir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const int fd = openat(InodeOf(ino).fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    const int err = errno;
    if (fd >= 0) close(fd);
    fuse_reply_err(req, err);
    return;
  }
  fi->fh = reinterpret_cast<uint64_t>(new OpenDir{dir});
  fuse_reply_open(req, fi);
}

void OpReadDir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  auto* d = reinterpret_cast<OpenDir*>(fi->fh);
  if (offset != d->offset) {
    seekdir(d->dir, offset);
    d->offset = offset;
    d->pending = nullptr;
  }
  std::vector<char> buf(size);
  size_t used = 0;
  for (;;) {
    dirent* entry = d->pending;
    d->pending = nullptr;
    if (!entry) {
      errno = 0;
      entry = readdir(d->dir);
      if (!entry) {
        if (errno != 0 && used == 0) {
          fuse_reply_err(req, errno);
          return;
        }
        break;
      }
    }
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = mode_t(entry->d_type) << 12;
    const off_t next = telldir(d->dir);
    const size_t need =
        fuse_add_direntry(req, buf.data() + used, size - used, entry->d_name, &st, next);
    if (need > size - used) {
      d->pending = entry;
      break;
    }
    used += need;
    d->offset = next;
  }
  fuse_reply_buf(req, buf.data(), used);
}

void OpReleaseDir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  auto* d = reinterpret_cast<OpenDir*>(fi->fh);
  closedir(d->dir);
  delete d;
  fuse_reply_err(req, 0);
}

// ---- locks -----------------------------------------------------------------

netfs::HeldLock LockOf(const fuse_file_info* fi, const struct flock* lock) {
  netfs::HeldLock held;
  held.owner = fi->lock_owner;
  held.handle = fi->fh;
  held.pid = lock->l_pid;
  held.start = uint64_t(lock->l_start);
  held.end = lock->l_len == 0 ? netfs::kLockEnd : uint64_t(lock->l_start + lock->l_len - 1);
  return held;
}

netfs::LockKind KindOf(short type) {
  return type == F_UNLCK   ? netfs::LockKind::Unlock
         : type == F_WRLCK ? netfs::LockKind::Write
                           : netfs::LockKind::Read;
}

bool TryGrant(const LockRequest& r) {
  return r.flockOperation
             ? g.locks.Flock(r.ino, r.lock.owner, r.lock.handle, r.lock.pid, r.flockOperation)
             : g.locks.Set(r.ino, r.lock, r.kind);
}

// After any change of the table, the requests that wait get what is free now.
void GrantWaiting() {
  for (bool granted = true; granted;) {
    granted = false;
    for (auto it = g.waiting.begin(); it != g.waiting.end();) {
      if (TryGrant(*it)) {
        fuse_reply_err(it->req, 0);
        it = g.waiting.erase(it);
        granted = true;
      } else {
        ++it;
      }
    }
  }
}

void ReplyInterrupted(fuse_req_t req) {
  for (auto it = g.waiting.begin(); it != g.waiting.end(); ++it) {
    if (it->req == req) {
      g.waiting.erase(it);
      fuse_reply_err(req, EINTR);
      return;
    }
  }
}

// The caller of a waiting request got a signal. The library may call this
// from inside fuse_req_interrupt_func, where the request must not be
// answered yet.
void OnInterrupt(fuse_req_t req, void*) {
  if (g.registering)
    g.interruptedAtOnce = true;
  else
    ReplyInterrupted(req);
}

// A request that may not wait fails at once with `busy`; one that may waits
// in line until its range is free or its caller is interrupted.
void Request(const LockRequest& r, bool sleep, int busy) {
  if (TryGrant(r)) {
    fuse_reply_err(r.req, 0);
    GrantWaiting();
    return;
  }
  if (!sleep) {
    fuse_reply_err(r.req, busy);
    return;
  }
  g.waiting.push_back(r);
  g.registering = true;
  g.interruptedAtOnce = false;
  fuse_req_interrupt_func(r.req, OnInterrupt, nullptr);
  g.registering = false;
  if (g.interruptedAtOnce) ReplyInterrupted(r.req);
}

void OpGetLk(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock* lock) {
  const netfs::HeldLock asked = LockOf(fi, lock);
  const auto conflict =
      g.locks.Conflict(ino, asked.owner, KindOf(lock->l_type), asked.start, asked.end);
  if (!conflict) {
    lock->l_type = F_UNLCK;
  } else {
    lock->l_type = conflict->write ? F_WRLCK : F_RDLCK;
    lock->l_start = off_t(conflict->start);
    lock->l_len = conflict->end == netfs::kLockEnd ? 0 : off_t(conflict->end - conflict->start + 1);
    lock->l_pid = conflict->pid;
  }
  fuse_reply_lock(req, lock);
}

void OpSetLk(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock* lock, int sleep) {
  Request({req, ino, LockOf(fi, lock), KindOf(lock->l_type), 0}, sleep != 0, EAGAIN);
}

void OpFlock(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, int operation) {
  netfs::HeldLock whole;
  whole.owner = fi->lock_owner;
  whole.handle = fi->fh;
  whole.pid = fuse_req_ctx(req)->pid;
  Request({req, ino, whole, netfs::LockKind::Unlock, operation & (LOCK_SH | LOCK_EX | LOCK_UN)},
          !(operation & LOCK_NB), EWOULDBLOCK);
}

// A close: a process's classic POSIX locks on the file end with it.
void OpFlush(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  g.locks.DropOwner(ino, fi->lock_owner);
  GrantWaiting();
  fuse_reply_err(req, 0);
}

// The last close of an open file: its own locks and its flock end with it.
void OpRelease(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  if (fi->flock_release) g.locks.DropOwner(ino, fi->lock_owner);
  g.locks.DropHandle(ino, fi->fh);
  close(int(fi->fh));
  GrantWaiting();
  fuse_reply_err(req, 0);
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.init = OpInit;
  ops.lookup = OpLookup;
  ops.forget = OpForget;
  ops.forget_multi = OpForgetMulti;
  ops.getattr = OpGetAttr;
  ops.setattr = OpSetAttr;
  ops.mkdir = OpMkdir;
  ops.unlink = OpUnlink;
  ops.rmdir = OpRmdir;
  ops.rename = OpRename;
  ops.open = OpOpen;
  ops.create = OpCreate;
  ops.read = OpRead;
  ops.write = OpWrite;
  ops.flush = OpFlush;
  ops.release = OpRelease;
  ops.fsync = OpFsync;
  ops.opendir = OpOpenDir;
  ops.readdir = OpReadDir;
  ops.releasedir = OpReleaseDir;
  ops.statfs = OpStatfs;
  ops.getlk = OpGetLk;
  ops.setlk = OpSetLk;
  ops.flock = OpFlock;
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BACKING_FOLDER MOUNT_POINT\n", argv[0]);
    return 2;
  }
  umask(0);  // the caller's mode arrives with its umask already applied
  g.root.fd = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (g.root.fd < 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 1;
  }
  std::string program = argv[0];
  std::string options = "-ofsname=velmo-netfs,subtype=velmo-netfs";
  char* fuseArgv[] = {program.data(), options.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(2, fuseArgv);
  const fuse_lowlevel_ops ops = Operations();
  fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  if (!se) return 1;
  int code = 1;
  if (fuse_set_signal_handlers(se) == 0) {
    if (fuse_session_mount(se, argv[2]) == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
      code = fuse_session_loop(se) < 0 ? 1 : 0;
      fuse_session_unmount(se);
    }
    fuse_remove_signal_handlers(se);
  }
  fuse_session_destroy(se);
  fuse_opt_free_args(&args);
  for (auto& [key, inode] : g.inodes) close(inode->fd);
  g.inodes.clear();
  close(g.root.fd);
  return code;
}
