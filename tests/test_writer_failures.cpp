// The model writer's failures: each names its culprit, the files before it stay, the
// file being written keeps what was written, and nothing after it is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support.h"
#include "writer/writer.h"

namespace fs = std::filesystem;
using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

// Every case starts from this model: one node, one element and one step. A case then overwrites or
// adds to it, so whatever it leaves alone has the values set here.
void fill_small_model(WRITER& w) {
    w.node_key = {"!NODE"};
    w.node_id = {{1}};
    w.nodes_coord = {{0.0, 0.0, 0.0}};
    w.elem_key = {"!ELEMENT,TYPE=341"};
    w.elems.resize(1);
    w.elems[0].push_back("1,1,1,1,1");
    StepRecord step;
    step.type = "AUTO";
    step.substeps = 100;
    step.increment = "1, 1.0, 1.0e-5, 1";
    w.steps = {step};
}

struct FailureCase {
    const char* what;
    std::function<void(WRITER&)> spoil;
    std::string message_part;  // the culprit the message must name
    std::string file;          // the file that was being written
    std::string file_text;     // what it holds after the failure
    std::string not_written;   // a later file of the sequence
};

TEST(WriterFailures, EachNamesItsCulpritAndLeavesTheFilesAsFarAsWritten) {
    const std::vector<FailureCase> cases = {
        {"material without an elastic property",
         [](WRITER& w) {
             // GOOD is written in full. SOFT has a density only, so the expected text stops after
             // its headers and the leading blank of the row that would hold the elastic constants.
             w.materials.resize(2);
             w.materials[0].set("!ELASTIC", {{"1.0", "0.3"}});
             w.materials[1].set("!DENSITY", {{"7.8"}});
             w.mat_dict.set("GOOD", 0);
             w.mat_dict.set("SOFT", 1);
         },
         "\"SOFT\"", "MATSEC.msh",
         "!MATERIAL, NAME=GOOD, ITEM=1\n!ITEM=1, SUBITEM=2\n  1.0,0.3\n"
         "!MATERIAL, NAME=SOFT, ITEM=2\n!ITEM=1, SUBITEM=2\n ",
         "PLASTIC.msh"},
        {"plastic property without rows",
         [](WRITER& w) {
             w.materials.resize(1);
             w.materials[0].set("!ELASTIC", {{"1.0", "0.3"}});
             // The property is present but has no rows. The elastic data is valid, so MATSEC.msh
             // gets done and the failure comes in PLASTIC.msh, after the elastic block.
             w.materials[0].set("!PLASTIC", {});
             w.mat_dict.set("IRON", 0);
         },
         "\"IRON\"", "PLASTIC.msh", "!MATERIAL, NAME=IRON\n!ELASTIC,CAUCHY\n 1.0,0.3\n",
         "STEP.msh"},
        {"contact pair without a data line",
         [](WRITER& w) {
             // Both pairs share a defined interaction, which leaves the empty data list as the one
             // difference. The message counts pairs from 1, hence CP2.
             w.cpairs = {{"FRIC", {"S1,S2"}}, {"FRIC", {}}};
             w.contact_info.set("FRIC", 0.1);
         },
         "CP2", "CPAIR.msh",
         "!CONTACT PAIR, NAME=CP1, TYPE=SURF-SURF\n S1,S2\n"
         "!CONTACT PAIR, NAME=CP2, TYPE=SURF-SURF\n ",
         "MATSEC.msh"},
        {"contact pair whose interaction the deck does not define",
         [](WRITER& w) {
             // GLUE has its data line, so CPAIR.msh passes and the failure waits until CONTACT.msh
             // needs the friction value. By then the CP1 line is out, with 0.1 printed as 0.100.
             w.cpairs = {{"FRIC", {"S1,S2"}}, {"GLUE", {"S3,S4"}}};
             w.contact_info.set("FRIC", 0.1);
         },
         "\"GLUE\"", "CONTACT.msh",
         "!CONTACT_PARAM, NAME=CPARAM1\n 1.0e-4,  5.0e-3,  1.0e-2,  1.0e-4\n"
         " 1.0e-6, -1.0e-6,  1.0,    -1.0e-8,  1.05\n!CONTACT_ALGO,TYPE=SLAGRANGE\n"
         "!CONTACT, GRPID=1,INTERACTION=FSLID, CONTACTPARAM=CPARAM1\n CP1, 0.100, 1.0e3\n",
         "STEP.msh"},
        {"amplitude with an odd count of numbers",
         [](WRITER& w) {
             // Five numbers make the pairs 0.0,0.0 and 1.0,1.0 and leave 2.0 without a partner.
             // Both full pairs stay in the file.
             w.amp = {{0.0, 0.0, 1.0, 1.0, 2.0}};
             w.amp_dict.set("!AMPLITUDE,NAME=RAMP", 0);
             // Gives the writer an initial condition to write, so a missing INIT.msh points to the
             // stop in AMP.msh and not to a lack of data.
             w.initial_conditions = {{"!INITIAL_CONDITION,TYPE=TEMPERATURE", {"1,20.0"}}};
         },
         "NAME=RAMP", "AMP.msh", "!AMPLITUDE,NAME=RAMP\n 0.0,0.0\n 1.0,1.0\n", "INIT.msh"},
        {"step without static settings",
         [](WRITER& w) {
             // Neither type nor increment is set. Although step 1 is complete, STEP.msh is
             // expected to exist and be empty.
             StepRecord bare;
             bare.substeps = 100;
             w.steps.push_back(bare);
         },
         "step 2", "STEP.msh", "", "OUTPUT.msh"},
        {"node block with fewer coordinates than nodes",
         [](WRITER& w) {
             // Two ids share one coordinate row. The message gives the node's id, 7, not its
             // position, 2.
             w.node_id = {{1, 7}};
         },
         "node 7", "node.msh", "!NODE\n 1, 0.0,0.0,0.0\n", "elem.msh"},
        {"concentrated-load row without fields",
         [](WRITER& w) {
             w.cload = {{"!CLOAD,GRPID=1", {{"1", "1", "5.0"}, {}}}};
         },
         "row 2", "CLOAD.msh", "!CLOAD,GRPID=1\n 1,1,5.0\n", "STEP.msh"},
    };

    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        KeepWorkingDir keep_cwd;
        TempDir dir;
        WRITER writer((dir / "deck.inp").string(), dir.str(), DateTime{});
        fill_small_model(writer);
        c.spoil(writer);
        const fs::path inc = dir / "deck" / "include";
        try {
            writer.out_msh();
            // Does not end the test, so the file checks below still run. An exception of a type
            // other than Failure is not caught here and ends the whole test, remaining cases
            // included.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        // Fatal, because the comparison below needs the file; later cases are then skipped.
        ASSERT_TRUE(fs::exists(inc / c.file));
        // The writer is still alive here, so its text must have reached the file by the time the
        // exception is caught. Trailing blanks count in the comparison.
        EXPECT_EQ(read_file(inc / c.file), c.file_text);
        EXPECT_FALSE(fs::exists(inc / c.not_written));
        // The job files are never written, and the include folder stays the working one.
        EXPECT_FALSE(fs::exists(dir / "deck" / "job.msh"));
        EXPECT_FALSE(fs::exists(dir / "deck" / "job.cnt"));
        EXPECT_EQ(fs::current_path(), fs::absolute(inc));
    }
}

}  // namespace
