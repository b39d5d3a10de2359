// The tool's view of the system's limits: what is left under the memory limits of its control
// groups, from fixture trees laid out as /proc/self/cgroup and /sys/fs/cgroup are (v2, v1,
// and the hybrid layout with both).

#include "cli/CliSupport.h"

#include "tools/zorvelt/Platform.h"

#include <fstream>
#include <map>
#include <string>

namespace
{

using namespace cli;

class PlatformLimits : public CliTest
{
protected:
    // Makes the parent folders first, so a row can name nested files directly. The temporary
    // stream closes at the end of its statement, so the text is in the file before anything reads
    // it.
    void Write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
    }
};

TEST_F(PlatformLimits, MemoryLeftUnderTheControlGroups)
{
    struct Row
    {
        const char* name;
        const char* cgroup;                     // the process's /proc/self/cgroup
        std::map<std::string, std::string> sys; // files under the cgroup root
        // Bytes left, or nullopt where no limit applies, which differs from 0 bytes left.
        std::optional<uint64_t> left;
    };
    // The expected figure is limit minus usage at the tightest level: 1000000 - 250000 = 750000 in
    // the first row, and 600000 - 200000 = 400000 from the parent group in the second, where the
    // job's own "max" sets no limit. In v1 the huge number 2^63 - 4096 counts as no limit. Usage
    // above the limit, 5000 against 1000, gives 1 and not a negative or wrapped number.
    const Row rows[] = {
        {"v2, the group's own limit",
         "0::/box/job",
         {{"box/job/memory.max", "1000000"},
          {"box/job/memory.current", "250000"},
          {"box/memory.max", "max"},
          {"box/memory.current", "900000"}},
         750000},
        {"v2, a lower limit above",
         "0::/box/job",
         {{"box/job/memory.max", "max"},
          {"box/job/memory.current", "100"},
          {"box/memory.max", "600000"},
          {"box/memory.current", "200000"}},
         400000},
        {"v2 beside v1 (hybrid)",
         "9:name=systemd:/\n0::/job",
         {{"unified/job/memory.max", "5000"}, {"unified/job/memory.current", "1000"}},
         4000},
        {"v1 memory controller",
         "5:cpu,memory:/job\n0::/",
         {{"memory/job/memory.limit_in_bytes", "8000000"},
          {"memory/job/memory.usage_in_bytes", "3000000"},
          {"memory/memory.limit_in_bytes", "9223372036854771712"},
          {"memory/memory.usage_in_bytes", "1"}},
         5000000},
        {"v1 without a limit",
         "4:memory:/job",
         {{"memory/job/memory.limit_in_bytes", "9223372036854771712"},
          {"memory/job/memory.usage_in_bytes", "3000000"}},
         std::nullopt},
        {"over the limit already",
         "0::/job",
         {{"job/memory.max", "1000"}, {"job/memory.current", "5000"}},
         1},
        {"no group files", "0::/job", {}, std::nullopt},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path root = dir / "sys";
        // Files of the row before must go: the last row has the same group, /job, and would
        // otherwise find the 1000 and 5000 written just before it.
        fs::remove_all(root);
        // Made even for the row without files, so that row tests an existing but empty root.
        fs::create_directories(root);
        Write(dir / "cgroup", row.cgroup);
        for (const auto& [file, text] : row.sys) Write(root / file, text);
        EXPECT_EQ(zorvelt::CgroupMemoryLeft((dir / "cgroup").string(), root.string()), row.left);
    }
}

} // namespace
