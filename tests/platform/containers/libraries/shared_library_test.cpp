// The container libraries are loaded only when a container of their format is read: the program
// runs on a raw image with none of them loadable, and a container whose library cannot be
// loaded is refused in one line naming the Debian package that holds it (as dpkg knows it).

#include "platform/containers/libraries/shared_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/container_images.h"

namespace vaultless {
namespace {

// The file the dynamic loader loads for soname, its links followed; empty when there is none.
std::string file_of(const char* soname) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  link_map* map = nullptr;
  if (handle == nullptr || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
    return {};
  return fs::canonical(map->l_name).string();
}

// The Debian package that installed a file, as dpkg tells it (without its architecture).
std::string package_of(const std::string& file) {
  std::string owner = shell_checked("dpkg-query -S '" + file + "'");
  owner.resize(std::min(owner.find(':'), owner.find('\n')));
  return owner;
}

// The program run as ContainerImages::run does, in a mount namespace of its own where each of
// files reads as /dev/null, so that the dynamic loader cannot load it.
ProgramRun run_without(const ContainerImages& images, const std::vector<std::string>& files,
                       const std::string& drives) {
  std::string hide;
  for (const std::string& file : files) hide += "mount --bind /dev/null '" + file + "' && ";
  int status = 0;
  shell_output("cd '" + images.dir.string() + "' && VAULTLESS_DRIVES='" + drives +
                   "' unshare -rm sh -c \"" + hide + "exec '" VAULTLESS_BINARY "' S\" " +
                   "</dev/null >.out 2>.err",
               &status);
  ProgramRun result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = bytes_of(images.dir / ".out");
  result.err = bytes_of(images.dir / ".err");
  return result;
}

TEST(SharedLibrary, AMissingLibraryOrCallIsRefusedNamingItsPackage) {
  struct Case {
    LibraryName name;      // the library asked for
    const char* function;  // the call looked up in it
    const char* error;     // what it is refused with; "" when it is found
  };
  const std::vector<Case> cases = {
      {{"libvhdi.so.1", "libvhdi1", "20201018"}, "libvhdi_file_open", ""},
      {{"libvaultless-absent.so.3", "libvaultless-absent3", "1.0"},
       "libvhdi_file_open",
       "needs libvaultless-absent.so.3, which cannot be loaded (install the Debian package "
       "libvaultless-absent3)"},
      {{"libvhdi.so.1", "libvhdi1", "20201018"},
       "libvhdi_file_that_never_was",
       "needs libvhdi.so.1 with libvhdi_file_that_never_was, which the one installed lacks "
       "(the Debian package libvhdi1 has it from release 20201018 on)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    SharedLibrary library(c.name);
    int (*call)(int) = nullptr;
    library.find(call, c.function);
    EXPECT_EQ(library.error(), c.error);
    EXPECT_EQ(call != nullptr, *c.error == '\0');
  }
}

TEST_F(ContainerImages, ARunWithoutAContainerLoadsNoContainerLibrary) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils") ||
      !require("dsktrans", "libdsk-utils") || !require("ewfacquire", "ewf-tools") ||
      !require("unshare", "util-linux") || !require("dpkg-query", "dpkg"))
    return;
  int namespace_status = 0;
  shell_output("unshare -rm true 2>&1", &namespace_status);
  if (!WIFEXITED(namespace_status) || WEXITSTATUS(namespace_status) != 0)
    FAIL() << "unshare -rm cannot make a mount namespace here (user namespaces are off)";
  struct Case {
    const char* command;  // makes the container from floppy.img
    const char* file;     // its name
    const char* format;   // what the refusal calls it
    const char* soname;   // the library that reads it
  };
  const std::vector<Case> cases = {
      {"qemu-img convert -f raw -O qcow2 floppy.img f.qcow2", "f.qcow2", "qcow", "libqcow.so.1"},
      {"qemu-img convert -f raw -O vpc floppy.img f.vhd", "f.vhd", "VHD and VHDX", "libvhdi.so.1"},
      {"qemu-img convert -f raw -O vmdk floppy.img f.vmdk", "f.vmdk", "VMDK", "libvmdk.so.1"},
      {"dsktrans -itype raw -otype imd floppy.img f.imd", "f.imd", "ImageDisk", "libdsk.so.4"},
      {"ewfacquire -u -q -t f -c none floppy.img", "f.E01", "EnCase (EWF)", "libewf.so.2"},
  };
  std::vector<std::string> every_library = {file_of("libbfio.so.1")};
  for (const Case& c : cases) every_library.push_back(file_of(c.soname));
  for (const std::string& file : every_library) ASSERT_NE(file, "") << "a library is not installed";

  // A raw image needs none of them.
  const ProgramRun plain = run("C=floppy.img");
  const ProgramRun bare = run_without(*this, every_library, "C=floppy.img");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.err, "");
  EXPECT_EQ(screen_without_time(bare.out), screen_without_time(plain.out));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sh(std::string(c.command) + " >/dev/null");
    const std::string library = file_of(c.soname);
    const ProgramRun refused = run_without(*this, {library}, std::string("C=") + c.file);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    const std::string suffix = std::string(c.file) + ": " + c.format + " support needs " +
                               c.soname + ", which cannot be loaded (install the Debian package " +
                               package_of(library) + ")\n";
    EXPECT_TRUE(refused.err.ends_with(suffix)) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    // The same container reads once its library is there.
    EXPECT_EQ(screen_without_time(run(std::string("C=") + c.file).out),
              screen_without_time(plain.out));
  }
}

TEST_F(ContainerImages, ALibraryWhoseOwnDependencyIsMissingIsRefusedNamingThatFile) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils") || !require("unshare", "util-linux"))
    return;
  int namespace_status = 0;
  shell_output("unshare -rm true 2>&1", &namespace_status);
  if (!WIFEXITED(namespace_status) || WEXITSTATUS(namespace_status) != 0)
    FAIL() << "unshare -rm cannot make a mount namespace here (user namespaces are off)";
  // libqcow needs zlib; the program itself does not.
  const std::string qcow = file_of("libqcow.so.1");
  ASSERT_NE(shell_checked("ldd '" + qcow + "'").find("libz.so.1"), std::string::npos);
  sh("qemu-img convert -f raw -O qcow2 floppy.img f.qcow2 >/dev/null");
  const ProgramRun refused = run_without(*this, {file_of("libz.so.1")}, "C=f.qcow2");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_NE(refused.err.find("f.qcow2: qcow support needs libqcow.so.1, which cannot be loaded: "),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("libz.so.1"), std::string::npos) << refused.err;
  EXPECT_TRUE(refused.err.ends_with(
      " (reinstall the Debian package libqcow1 and the packages it depends on)\n"))
      << refused.err;
}

}  // namespace
}  // namespace vaultless
