// Compares a result file of model unit A with the exact solution of the
// piecewise-constant model, taking the parameters from the file itself.
// Prints the largest relative error of Fi.y over all rows.
// Usage: velmo4_exact_error <result file>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/velmo4_exact.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <result file>\n", argv[0]);
        return 2;
    }
    try {
        const ResultFileContents result = readResultFile(argv[1]);
        const std::vector<double> times = result.series("Time");
        const std::vector<double> fi = result.series("Fi.y");
        std::vector<double> exactOmega, exactFi;
        Velmo4Exact::fromParameters(result.parameters()).solve(times, exactOmega, exactFi);
        double worst = 0.0, worstTime = 0.0;
        for (size_t r = 0; r < exactFi.size(); ++r) {
            const double error = std::fabs(fi[r] - exactFi[r]) / std::max(1.0, std::fabs(exactFi[r]));
            if (error > worst) {
                worst = error;
                worstTime = times[r];
            }
        }
        std::printf("rows %zu  max relative error of Fi.y %.3e (at t = %.6f)\n", exactFi.size(), worst, worstTime);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
