// Stand-in for the mesh partitioner, for tests only: reads the run control file and
// the partition control file, splits the entire mesh into the domains asked for and
// writes one file per domain (see README.md). Progress goes to standard error.
#include <cstdio>
#include <set>
#include <string>

#include "standin_common.h"

namespace {

using namespace standin;

// Control flows from main through run, which resolves the mesh and output names, gets the domain
// count, loads the whole mesh into memory and only then writes the domains one after another.
// Failures at any depth are thrown as exceptions and end in main as one error line and status 1.
// Nothing is rolled back, so domain files written before a failure stay on disk.
void info(const std::string& line) {
    std::fputs(("Info: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// The first !PARTITION line decides and later ones are ignored. A missing DOMAIN comes back from
// parameter as empty text, which to_integer rejects, so there is no default count.
int domain_count(const std::string& path) {
    for (const std::string& line : read_lines(path)) {
        if (!is_keyword(line, "!PARTITION")) continue;
        std::string domains = parameter(line, "DOMAIN");
        long long n = to_integer(domains, path + " (DOMAIN=)");
        if (n < 1) throw Fatal("DOMAIN must be positive in " + path);
        return static_cast<int>(n);
    }
    throw Fatal("no !PARTITION line in " + path);
}

// Seventeen significant digits let a double be read back to exactly the same value.
std::string number_text(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Elements are dealt out in order, a run of about ne / N to each domain; a domain holds
// the nodes of its elements (shared nodes appear in several domains). Nodes of no
// element are dealt out in order too.
void write_domains(const Mesh& mesh, const std::string& base, int domains) {
    // The pointers refer into mesh.nodes, so that vector must not change while the map or the
    // loose list is in use. If an id occurs twice, the later node wins.
    std::map<long long, const Node*> by_id;
    for (const Node& node : mesh.nodes) by_id[node.id] = &node;
    std::set<long long> used;
    for (const Element& element : mesh.elements)
        used.insert(element.nodes.begin(), element.nodes.end());
    std::vector<const Node*> loose;
    for (const Node& node : mesh.nodes) {
        if (!used.count(node.id)) loose.push_back(&node);
    }

    for (int rank = 0; rank < domains; ++rank) {
        const std::size_t ne = mesh.elements.size();
        // Multiplying before dividing makes each range end where the next begins. With 10 elements
        // and 3 domains the ranges are 0-3, 3-6 and 6-10, end excluded; with 2 elements, rank 0
        // gets none.
        const std::size_t first = ne * rank / domains, last = ne * (rank + 1) / domains;
        std::set<long long> node_ids;
        for (std::size_t e = first; e < last; ++e) {
            for (long long id : mesh.elements[e].nodes) {
                // This check must precede the node output below, where by_id[id] would insert a
                // null pointer for an unknown id and dereference it.
                if (!by_id.count(id)) {
                    throw Fatal("element " + std::to_string(mesh.elements[e].id) +
                                " names the missing node " + std::to_string(id));
                }
                node_ids.insert(id);
            }
        }
        const std::size_t nl = loose.size();
        for (std::size_t k = nl * rank / domains; k < nl * (rank + 1) / domains; ++k) {
            node_ids.insert(loose[k]->id);
        }

        std::string text = "# stand-in distributed mesh, domain " + std::to_string(rank) + " of " +
                           std::to_string(domains) + "\n!NODE\n";
        for (long long id : node_ids) {
            const Node& n = *by_id[id];
            text += " " + std::to_string(id) + ", " + number_text(n.x) + "," + number_text(n.y) +
                    "," + number_text(n.z) + "\n";
        }
        text += "!ELEMENT\n";
        for (std::size_t e = first; e < last; ++e) {
            text += " " + std::to_string(mesh.elements[e].id);
            for (long long id : mesh.elements[e].nodes) text += ", " + std::to_string(id);
            text += "\n";
        }
        text += "!END\n";
        const std::string path = domain_file(base, rank);
        info("Writing distributed mesh data... " + path);
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out) throw Fatal("cannot write " + path);
    }
}

int run() {
    if (env_on("STANDIN_PART_FAIL")) {
        throw Fatal("the stand-in partitioner was asked to fail (STANDIN_PART_FAIL)");
    }
    // Must outlive in and out, which are references into its entries.
    RunControl control = read_run_control("hecmw_ctrl.dat");
    const RunControl::Entry& in = control.at("part_in");
    const RunControl::Entry& out = control.at("part_out");
    const int domains = domain_count("hecmw_part_ctrl.dat");
    info("Reading mesh file...");
    Mesh mesh;
    read_mesh_into(in.file, mesh);
    info("Partitioning " + std::to_string(mesh.nodes.size()) + " nodes and " +
         std::to_string(mesh.elements.size()) + " elements into " + std::to_string(domains) +
         " domains...");
    write_domains(mesh, out.file, domains);
    std::printf(" stand-in partitioner: %d domains written\n", domains);
    info("Partitioning completed");
    return 0;
}

}  // namespace

int main() {
    // Fatal derives from std::runtime_error, so this handler also covers standard library
    // exceptions.
    try {
        return run();
    } catch (const std::exception& e) {
        std::fputs((std::string("Error: ") + e.what() + "\n").c_str(), stderr);
        return 1;
    }
}
