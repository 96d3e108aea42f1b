// The material include files: MATSEC.msh (elastic constants and density as items of
// the mesh file, then the sections) and PLASTIC.msh (every property as a keyword of
// the control file).
#include <string>

#include "functions/errors.h"
#include "writer/writer.h"

namespace {

constexpr const char* kElastic = "!ELASTIC";
constexpr const char* kPlastic = "!PLASTIC";
constexpr const char* kDensity = "!DENSITY";
constexpr const char* kMaterialHead = "!MATERIAL, NAME=";
constexpr const char* kItemCount = ", ITEM=";
// Each item line ends with the blank that opens the line of its first row.
constexpr const char* kElasticItem = "!ITEM=1, SUBITEM=2\n ";
constexpr const char* kDensityItem = "!ITEM=2, SUBITEM=1\n ";
constexpr const char* kElasticOption = ",CAUCHY";
constexpr const char* kPlasticOption = ",YIELD=MISES,HARDEN=MULTILINEAR";
constexpr const char* kDependencies = ",DEPENDENCIES=1";

using Material = OrderedMap<std::string, std::vector<Row>>;

void add_row(ModelFileOut& out, const Row& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i != 0) out.add(',');
        out.add(row[i]);
    }
}

// Each row behind a blank, on its own line.
void add_rows(ModelFileOut& out, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        out.add(' ');
        add_row(out, row);
        out.end_line();
    }
}

// The material named in mat_dict, or a Failure naming it.
const Material& material_at(const std::vector<Material>& materials, const std::string& name,
                            std::size_t index) {
    if (index >= materials.size()) {
        throw Failure("the material \"" + name + "\" has no property list");
    }
    return materials[index];
}

// Whether the elastic headers name the updated formulation (",CAUCHY"). Not in a deck
// of several steps that gives temperatures: there the solver counts an elastic
// material's thermal strain once more in every later step.
bool cauchy_elastic(const std::vector<StepRecord>& steps,
                    const std::vector<CondBlock>& temperature) {
    if (steps.size() <= 1) return true;
    for (const CondBlock& block : temperature) {
        if (!block.rows.empty() || !block.rows_at_each.empty()) return false;
    }
    return true;
}

}  // namespace

void WRITER::write_matsec_file() {
    ModelFileOut out(model_file::kMatsec);
    for (const auto& [name, index] : mat_dict) {
        const Material& material = material_at(materials, name, index);
        const std::vector<Row>* density = material.find(kDensity);
        out.add(kMaterialHead);
        out.add(name);
        out.add(kItemCount);
        out.add(density ? '2' : '1');
        out.end_line();
        out.add(kElasticItem);
        const std::vector<Row>* elastic = material.find(kElastic);
        if (!elastic) {
            throw Failure("the material \"" + name + "\" has no elastic property (*ELASTIC)");
        }
        add_rows(out, *elastic);
        if (density) {
            out.add(kDensityItem);
            add_rows(out, *density);
        }
    }
    for (const std::string& section : sections) {
        out.add(section);
        out.end_line();
    }
    out.close();
}

void WRITER::write_plastic_file() {
    ModelFileOut out(model_file::kPlastic);
    const bool cauchy = cauchy_elastic(steps, temperature);
    for (const auto& [name, index] : mat_dict) {
        const Material& material = material_at(materials, name, index);
        out.add(kMaterialHead);
        out.add(name);
        out.end_line();
        for (const auto& [keyword, rows] : material) {
            if (keyword == kPlastic && rows.empty()) {
                throw Failure("the plastic property (*PLASTIC) of the material \"" + name +
                              "\" has no data line");
            }
            out.add(keyword);
            if (keyword == kElastic && cauchy) out.add(kElasticOption);
            if (keyword == kPlastic) {
                // A plastic table with a temperature column depends on temperature.
                out.add(kPlasticOption);
                if (rows.front().size() == 3) out.add(kDependencies);
            } else if (rows.size() > 1) {
                out.add(kDependencies);
            }
            out.end_line();
            add_rows(out, rows);
        }
    }
    out.close();
}
