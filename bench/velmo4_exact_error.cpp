// Compares a result file of model unit A with the exact solution of the
// piecewise-constant model: between pulse edges Omega.y is linear and Fi.y
// quadratic. Prints the largest relative error of Fi.y over all rows.
// Usage: velmo4_exact_error <result file>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/matfile/matfile.h"

namespace {

struct Pulse {
    double amplitude, width, period, offset, startTime;

    bool high(double t) const {
        if (t < startTime) return false;
        const double n = std::floor((t - startTime) / period);
        return t - (startTime + n * period) < period * width / 100.0;
    }
    double value(double t) const { return offset + (high(t) ? amplitude : 0.0); }
    void addEdges(double stop, std::vector<double>& edges) const {
        for (double begin = startTime; begin < stop; begin += period) {
            edges.push_back(begin);
            edges.push_back(begin + period * width / 100.0);
        }
    }
};

struct Model {
    double fiK, omegaK, k1, k2, mhK, fiStart, omegaStart;
    Pulse mz, ia;
    double input(double t) const { return k1 * mz.value(t) + k2 * mhK * ia.value(t); }
};

// Exact Fi.y at the sorted times, integrating edge to edge.
std::vector<double> exactFi(const Model& m, const std::vector<double>& times) {
    std::vector<double> edges;
    const double stop = times.empty() ? 0.0 : times.back();
    m.mz.addEdges(stop, edges);
    m.ia.addEdges(stop, edges);
    edges.insert(edges.end(), times.begin(), times.end());
    std::sort(edges.begin(), edges.end());
    std::vector<double> result;
    double t = times.empty() ? 0.0 : times.front(), omega = m.omegaStart, fi = m.fiStart;
    size_t next = 0;
    for (double edge : edges) {
        if (edge < t) continue;
        const double h = edge - t;
        const double slope = m.omegaK * m.input(t + 0.5 * h);
        fi += m.fiK * (omega * h + 0.5 * slope * h * h);
        omega += slope * h;
        t = edge;
        while (next < times.size() && times[next] <= t) {
            result.push_back(fi);
            ++next;
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <result file>\n", argv[0]);
        return 2;
    }
    try {
        matfile::MATFile file(argv[1]);
        file.open(matfile::MATFile::OPEN_READ);
        file.goToMatrix("name");
        std::unique_ptr<matfile::CharMatrix> names(file.getCurrentMatrixAsChar(true));
        file.goToMatrix("dataInfo");
        std::unique_ptr<matfile::Matrix<int>> info(file.getCurrentMatrix<int>(true));
        file.goToMatrix("data_1");
        std::unique_ptr<matfile::Matrix<double>> constants(file.getCurrentMatrix<double>(true));
        file.goToMatrix("data_2");
        std::unique_ptr<matfile::Matrix<double>> rows(file.getCurrentMatrix<double>(true));

        std::map<std::string, double> parameters;
        std::map<std::string, int> dynamicColumn;
        for (int32_t j = 0; j < names->rows(); ++j) {
            const std::string name = names->getRowAsString(j);
            const int matrix = (*info)(j, 0), row = (*info)(j, 1);
            if (matrix == 1) parameters[name] = (*constants)(0, row - 1);
            if (matrix == 2) dynamicColumn[name] = row - 1;
        }
        auto p = [&parameters](const char* name) { return parameters.at(name); };
        const Model model{p("Fi.k"), p("Omega.k"), p("add1.k1"), p("add1.k2"), p("Mh.k"), p("Fi.y_start"),
                          p("Omega.y_start"),
                          {p("Mz.amplitude"), p("Mz.width"), p("Mz.period"), p("Mz.offset"), p("Mz.startTime")},
                          {p("Ia.amplitude"), p("Ia.width"), p("Ia.period"), p("Ia.offset"), p("Ia.startTime")}};
        const int fiColumn = dynamicColumn.at("Fi.y");
        std::vector<double> times, fi;
        for (int32_t r = 0; r < rows->rows(); ++r) {
            times.push_back((*rows)(r, 0));
            fi.push_back((*rows)(r, fiColumn));
        }
        const std::vector<double> exact = exactFi(model, times);
        double worst = 0.0, worstTime = 0.0;
        for (size_t r = 0; r < exact.size(); ++r) {
            const double error = std::fabs(fi[r] - exact[r]) / std::max(1.0, std::fabs(exact[r]));
            if (error > worst) {
                worst = error;
                worstTime = times[r];
            }
        }
        std::printf("rows %zu  max relative error of Fi.y %.3e (at t = %.6f)\n", exact.size(), worst, worstTime);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
