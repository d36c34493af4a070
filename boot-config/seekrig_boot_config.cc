// SPDX-License-Identifier: MIT
// seekrig-boot-config: shows, sets or clears the command line of a seekrig
// boot image.
//
//   seekrig-boot-config IMAGE          prints the command line
//   seekrig-boot-config IMAGE 'ARGS'   sets it (ARGS as a DOS command tail)
//   seekrig-boot-config IMAGE ''       clears it: the image starts with its
//                                      drive table
//   seekrig-boot-config --help | --version
//
// The command line lives in the image's second sector, laid out as
// command_line_sector.h says. The USB image (usb_layout.h) keeps a
// copy of that sector for UEFI in its EFI system partition,
// \EFI\SEEKRIG\SEEKARGS, and the two are set together and shown only while
// they agree.
//
// The image is a regular file and nothing else: a device is never opened
// (the image goes onto a stick with dd, and nothing here writes a disk),
// nor a FIFO or a socket. It is opened read-only to be checked, and opened
// again for writing only when it is a seekrig boot image, the same file as
// the one checked.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line_sector.h"
#include "option_refusal.h"
#include "printable.h"
#include "usb_layout.h"

namespace {

namespace line_sector = command_line_sector;

constexpr char usage[] =
    "usage: seekrig-boot-config IMAGE ['ARGS']\n"
    "       seekrig-boot-config --help | --version\n";
constexpr char help[] =
    "Shows, sets or clears the command line of a seekrig boot image.\n"
    "  IMAGE         prints the image's command line (an empty line when none)\n"
    "  IMAGE 'ARGS'  makes ARGS the command line: the image runs it at once\n"
    "  IMAGE ''      clears it: the image starts with its drive table\n"
    "IMAGE is a regular file; ARGS is at most 126 characters, without a line end.\n";

int fail(const std::string& text)
{
    std::fprintf(stderr, "seekrig-boot-config: %s\n", text.c_str());
    return 1;
}

int fail_on(const char* path, const std::string& why)
{
    return fail(shown(path) + ": " + why);
}

// What a path names, in a refusal's words, when it is not an image file.
std::string not_an_image_file(mode_t mode)
{
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISBLK(mode)) return "not an image file (a block device)";
    if (S_ISCHR(mode)) return "not an image file (a character device)";
    if (S_ISFIFO(mode)) return "not an image file (a FIFO)";
    if (S_ISSOCK(mode)) return "not an image file (a socket)";
    return "not an image file";
}

// Opens the regular file `path` names, as `named` showed it; -1 with `why`
// set when it cannot be opened or is no longer that file. O_NONBLOCK and
// O_NOCTTY against a path swapped for a FIFO or a terminal since: such an
// open neither hangs nor takes a controlling terminal, and fstat refuses it.
int open_same_file(const char* path, int mode, const struct stat& named, std::string& why)
{
    int fd;
    do {
        fd = ::open(path, mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = not_an_image_file(st.st_mode);
    } else if (st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
        why = "replaced by another file while it was opened";
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

// Reads a whole sector at offset into `block`; false with `why` set when
// it cannot be read or the image ends first.
bool read_sector(int fd, uint64_t offset, unsigned char (&block)[line_sector::size], std::string& why)
{
    const ssize_t got = ::pread(fd, block, line_sector::size, static_cast<off_t>(offset));
    if (got < 0) why = std::strerror(errno);
    else if (got != static_cast<ssize_t>(line_sector::size)) why = "the image ends early";
    return got == static_cast<ssize_t>(line_sector::size);
}

bool holds_command_line(const unsigned char (&block)[line_sector::size])
{
    return std::memcmp(block, line_sector::magic, line_sector::magic_size) == 0 &&
           block[line_sector::tail_at] <= line_sector::largest_length;
}

// A seekrig boot image as read: its command line sector and, on the USB
// image, where the copy for UEFI lies.
struct boot_image {
    unsigned char block[line_sector::size];
    bool has_copy = false;
    uint64_t copy_at = 0;
    unsigned char copy[line_sector::size];  // the copy for UEFI, as read
};

// Reads the command line sector into `image.block` and, on the USB image,
// finds its copy and checks it too (and, when `agreeing`, that the two are
// one); false with `why` set when the file is no seekrig boot image, or
// one that cannot be read or set as a whole.
bool read_boot_image(int fd, boot_image& image, bool agreeing, std::string& why)
{
    why.clear();
    unsigned char boot[line_sector::size];
    if (!read_sector(fd, 0, boot, why) || !read_sector(fd, line_sector::offset, image.block, why) ||
        !holds_command_line(image.block)) {
        if (why.empty() || why == "the image ends early") why = "not a seekrig boot image";
        return false;
    }
    const usb_layout::image_kind kind = usb_layout::kind_of(boot);
    if (kind == usb_layout::image_kind::other) {
        why = "not a seekrig boot image (its partition table is not the USB image's)";
        return false;
    }
    image.has_copy = kind == usb_layout::image_kind::usb;
    if (!image.has_copy) return true;
    const usb_layout::reader from_fd = [fd](uint64_t offset, unsigned char* into, std::size_t size) {
        errno = 0;
        return ::pread(fd, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    };
    why = usb_layout::find_command_file(from_fd, image.copy_at);
    if (!why.empty()) return false;
    unsigned char (&copy)[line_sector::size] = image.copy;
    if (!read_sector(fd, image.copy_at, copy, why)) {
        if (why == "the image ends early") why = "the image ends inside its EFI partition";
        return false;
    }
    if (!holds_command_line(copy)) {
        why = "its \\EFI\\SEEKRIG\\SEEKARGS holds no command line";
        return false;
    }
    if (agreeing && std::memcmp(image.block, copy, line_sector::size) != 0) {
        why = "the command lines for a BIOS (sector 1) and for UEFI (\\EFI\\SEEKRIG\\SEEKARGS) differ: set it again";
        return false;
    }
    return true;
}

// Writes the sector whole at offset; false with `why` set.
bool write_sector(int fd, uint64_t offset, const unsigned char (&block)[line_sector::size], std::string& why)
{
    for (std::size_t done = 0; done < line_sector::size;) {
        const ssize_t put = ::pwrite(fd, block + done, line_sector::size - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno != EINTR) {
            why = std::strerror(errno);
            return false;
        }
        if (put > 0) done += static_cast<std::size_t>(put);
    }
    return true;
}

int print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A write past the file size limit (ulimit -f) fails with EFBIG and is
    // told, instead of SIGXFSZ ending the tool between its two writes.
    ::signal(SIGXFSZ, SIG_IGN);
    // The options, getopt_long's, before IMAGE alone, so that ARGS may be
    // anything (`-1`, `--x`); `--` ends them, for an image whose name
    // begins with '-'. A usage error is status 1, as seekrig's and
    // seekrig-report's.
    enum { help_option = 1, version_option };
    static const ::option options[] = {
        {"help", no_argument, nullptr, help_option},
        {"version", no_argument, nullptr, version_option},
        {nullptr, 0, nullptr, 0},
    };
    ::opterr = 0;
    for (;;) {
        const int found = ::getopt_long(argc, argv, "+", options, nullptr);
        if (found == -1) break;
        if (found == help_option) return print(std::string(usage) + help);
        if (found == version_option) return print("seekrig-boot-config " SEEKRIG_VERSION "\n");
        fail(option_refusal(found, argv[::optind - 1]));
        std::fputs(usage, stderr);
        return 1;
    }
    const int left = argc - ::optind;
    if (left != 1 && left != 2) {
        std::fputs(usage, stderr);
        return 1;
    }
    const char* path = argv[::optind];
    const bool writing = left == 2;
    std::string line;
    if (writing) {
        line = argv[::optind + 1];
        if (line.size() > line_sector::largest_length) return fail("the command line is longer than 126 characters");
        if (line.find_first_of("\r\n") != std::string::npos) return fail("the command line holds a line end");
    }

    // What the path names is checked before it is opened at all: the open
    // of a character device acts (a serial line raises its modem lines, a
    // tape may rewind), and a FIFO's open waits for a writer.
    struct stat named;
    if (::stat(path, &named) != 0) return fail_on(path, std::strerror(errno));
    if (!S_ISREG(named.st_mode)) return fail_on(path, not_an_image_file(named.st_mode));

    std::string why;
    const int fd = open_same_file(path, O_RDONLY, named, why);
    if (fd < 0) return fail_on(path, why);
    boot_image image;
    const bool read = read_boot_image(fd, image, !writing, why);
    ::close(fd);
    if (!read) return fail_on(path, why);
    unsigned char (&block)[line_sector::size] = image.block;

    // The tail is shown as seekrig shows a path: a byte that is not
    // printable ASCII as \xHH, so that no image can drive the terminal.
    if (!writing) {
        const std::string tail(reinterpret_cast<const char*>(block) + line_sector::text_at, block[line_sector::tail_at]);
        return print(shown(tail) + "\n");
    }

    const int out = open_same_file(path, O_RDWR, named, why);
    if (out < 0) return fail_on(path, why);
    auto refuse = [&](const std::string& reason) {
        ::close(out);
        return fail_on(path, reason);
    };
    // Checked again through the descriptor that writes, in case the file
    // was rewritten in between.
    if (!read_boot_image(out, image, false, why)) return refuse(why);
    unsigned char before[line_sector::size];
    std::memcpy(before, block, sizeof before);
    std::memset(block + line_sector::tail_at, 0, line_sector::size - line_sector::tail_at);
    block[line_sector::tail_at] = static_cast<unsigned char>(line.size());
    std::memcpy(block + line_sector::text_at, line.data(), line.size());
    block[line_sector::text_at + line.size()] = line_sector::tail_end;
    if (!write_sector(out, line_sector::offset, block, why)) return refuse(why);
    if (image.has_copy && !write_sector(out, image.copy_at, block, why)) {
        // The copy for UEFI not written (the file size limit, an I/O
        // error): what of it was written and the first copy are put back,
        // so that the image is as it was. The bytes of the copy that a
        // limit refused were never written, and refuse again.
        std::string again;
        write_sector(out, image.copy_at, image.copy, again);
        if (!write_sector(out, line_sector::offset, before, again)) why += "; the first copy could not be put back: " + again;
        return refuse(why);
    }
    if (::fsync(out) != 0) return refuse(std::strerror(errno));
    if (::close(out) != 0) return fail_on(path, std::strerror(errno));
    return 0;
}
