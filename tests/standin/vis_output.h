// The stand-in solver's visualisation output, in the real solver's layout:
// vis_out/job_vis_psf.NNNN.pvtu for step NNNN (0000 the initial state), naming one piece
// per rank, vis_out/job_vis_psf.NNNN/job_vis_psf.NNNN.<rank>.vtu. The pieces are small
// VTK XML unstructured grids with ASCII data (the real solver appends binary data; a
// reader takes both): the points, the cells, DISPLACEMENT and NodalSTRESS per point and
// ElementalSTRESS per cell, with the values of the result files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "standin_common.h"

namespace standin {

// VTK's cell type for an element of this many nodes (a point cloud for other counts).
inline int vtk_cell_type(std::size_t nodes) {
    switch (nodes) {
        case 2:
            return 3;  // line
        case 3:
            return 5;  // triangle
        case 4:
            return 10;  // tetrahedron
        case 6:
            return 13;  // wedge
        case 8:
            return 12;  // hexahedron
        case 10:
            return 24;  // quadratic tetrahedron
        case 15:
            return 26;  // quadratic wedge
        case 20:
            return 25;  // quadratic hexahedron
        default:
            return 2;  // poly-vertex
    }
}

inline std::string vis_name(int step) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "job_vis_psf.%04d", step);
    return buffer;
}

inline std::string real_text(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6e", value);
    return buffer;
}

struct VisArray {
    const char* name;
    int components;
};
constexpr VisArray kVisPointArrays[] = {{"DISPLACEMENT", 3}, {"NodalSTRESS", 6}};
constexpr VisArray kVisCellArrays[] = {{"ElementalSTRESS", 6}};

// Values at step n: the displacement grows with the coordinates, the stresses with n.
inline void write_vis_piece(const Mesh& mesh, const std::filesystem::path& file, int step) {
    const double n = step;
    std::map<long long, std::size_t> index;
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) index[mesh.nodes[i].id] = i;
    std::string connectivity, offsets, types, cell_stress;
    std::size_t cells = 0, offset = 0;
    for (const Element& element : mesh.elements) {
        std::string ids;
        bool whole = true;
        for (long long node : element.nodes) {
            auto found = index.find(node);
            if (found == index.end())
                whole = false;
            else
                ids += std::to_string(found->second) + " ";
        }
        if (!whole) continue;  // a node in another domain
        connectivity += ids + "\n";
        offset += element.nodes.size();
        offsets += std::to_string(offset) + " ";
        types += std::to_string(vtk_cell_type(element.nodes.size())) + " ";
        for (int k = 0; k < 6; ++k) cell_stress += real_text(20.0 * (k + 1) * n) + " ";
        cell_stress += "\n";
        ++cells;
    }
    std::string points, displacement, node_stress;
    for (const Node& node : mesh.nodes) {
        points += real_text(node.x) + " " + real_text(node.y) + " " + real_text(node.z) + "\n";
        displacement += real_text(node.x * 0.001 * n) + " " + real_text(node.y * 0.001 * n) + " " +
                        real_text(node.z * 0.001 * n) + "\n";
        for (int k = 0; k < 6; ++k) node_stress += real_text(20.0 * (k + 1) * n) + " ";
        node_stress += "\n";
    }
    auto array = [](const char* type, const std::string& name, int components,
                    const std::string& values) {
        std::string text = std::string("<DataArray type=\"") + type + "\"";
        if (!name.empty()) text += " Name=\"" + name + "\"";
        if (components > 1) text += " NumberOfComponents=\"" + std::to_string(components) + "\"";
        return text + " format=\"ascii\">\n" + values + "\n</DataArray>\n";
    };
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n"
        << "<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\">\n"
        << "<UnstructuredGrid>\n<FieldData>\n"
        << "<DataArray type=\"Float32\" Name=\"TimeValue\" NumberOfTuples=\"1\" format=\"ascii\">"
        << real_text(n) << "</DataArray>\n</FieldData>\n"
        << "<Piece NumberOfPoints=\"" << mesh.nodes.size() << "\" NumberOfCells=\"" << cells
        << "\">\n<Points>\n"
        << array("Float32", "", 3, points) << "</Points>\n<Cells>\n"
        << array("Int32", "connectivity", 1, connectivity) << array("Int32", "offsets", 1, offsets)
        << array("UInt8", "types", 1, types) << "</Cells>\n<PointData>\n"
        << array("Float32", "DISPLACEMENT", 3, displacement)
        << array("Float32", "NodalSTRESS", 6, node_stress) << "</PointData>\n<CellData>\n"
        << array("Float32", "ElementalSTRESS", 6, cell_stress) << "</CellData>\n"
        << "</Piece>\n</UnstructuredGrid>\n</VTKFile>\n";
    if (!out) throw Fatal("cannot write visualisation file " + file.string());
}

// Rank `rank` of `size` writes its piece of step `step`; rank 0 also the step's index.
inline void write_vis_output(const Mesh& mesh, int rank, int size, int step) {
    namespace fs = std::filesystem;
    const std::string name = vis_name(step);
    const fs::path folder = fs::path("vis_out") / name;
    fs::create_directories(folder);
    write_vis_piece(mesh, folder / (name + "." + std::to_string(rank) + ".vtu"), step);
    if (rank != 0) return;
    std::ofstream out(fs::path("vis_out") / (name + ".pvtu"), std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n"
        << "<VTKFile type=\"PUnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\">\n"
        << "<PUnstructuredGrid GhostLevel=\"0\">\n"
        << "<PPoints>\n<PDataArray type=\"Float32\" NumberOfComponents=\"3\"/>\n</PPoints>\n"
        << "<PCells>\n<PDataArray type=\"Int32\" Name=\"connectivity\"/>\n"
        << "<PDataArray type=\"Int32\" Name=\"offsets\"/>\n"
        << "<PDataArray type=\"UInt8\" Name=\"types\"/>\n</PCells>\n<PPointData>\n";
    for (const VisArray& a : kVisPointArrays) {
        out << "<PDataArray type=\"Float32\" Name=\"" << a.name << "\" NumberOfComponents=\""
            << a.components << "\"/>\n";
    }
    out << "</PPointData>\n<PCellData>\n";
    for (const VisArray& a : kVisCellArrays) {
        out << "<PDataArray type=\"Float32\" Name=\"" << a.name << "\" NumberOfComponents=\""
            << a.components << "\"/>\n";
    }
    out << "</PCellData>\n";
    for (int r = 0; r < size; ++r) {
        out << "<Piece Source=\"./" << name << "/" << name << "." << r << ".vtu\"/>\n";
    }
    out << "</PUnstructuredGrid>\n</VTKFile>\n";
    if (!out) throw Fatal("cannot write visualisation file " + name + ".pvtu");
}

}  // namespace standin
