/* The benchmark workloads of model unit A written by hand on CVODES: the
 * reference that the method "cvodes" of simulator_a is timed against.
 *
 * Same model and parameters as bench/run_workloads.sh sets them, same
 * solver settings as the method "cvodes" (BDF with Newton, dense linear
 * solver on difference quotients, relative and absolute tolerance 1e-6),
 * the same output grid and events: each rising pulse edge a time event
 * (stop time of the integrator), each falling edge a root, a row before and
 * after every event and one at every output point, each followed by a
 * re-initialization. The rows hold the same 20 values as simulator_a's and
 * go into a result file of the same MAT version 4 layout, so the checker
 * reads both.
 *
 * Usage: velmo4_cvodes_peer <stop> <outputSteps> <result file>
 * Prints the number of events and of right-hand-side evaluations. */
#include <cvodes/cvodes.h>
#include <math.h>
#include <nvector/nvector_serial.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

enum { FI, OMEGA, DUMMY, N_STATES };
enum { N_ALGEBRAICS = 13, N_VALUES = 1 + 2 * N_STATES + N_ALGEBRAICS, N_PARAMETERS = 19 };

static const double kTolerance = 1e-6;

typedef struct {
    double amplitude, width, period, offset, startTime;
    double t0;      /* start of the current period */
    int high;       /* between a rising edge and the following fall */
    long nextRise;  /* index of the next period start */
} Pulse;

typedef struct {
    double fiK, omegaK, k1, k2, mhK;
    Pulse mz, ia;
    long rhsEvaluations;
} Model;

static double tWidth(const Pulse* p) { return p->period * p->width / 100.0; }
static double pulseValue(const Pulse* p) { return p->offset + (p->high ? p->amplitude : 0.0); }
static double nextRiseTime(const Pulse* p) { return p->startTime + (double)p->nextRise * p->period; }

static void derivatives(const Model* m, const double* x, double* dx) {
    dx[OMEGA] = m->omegaK * (m->k1 * pulseValue(&m->mz) + m->k2 * m->mhK * pulseValue(&m->ia));
    dx[DUMMY] = 0.0;
    dx[FI] = m->fiK * x[OMEGA];
}

static int rhs(realtype t, N_Vector y, N_Vector ydot, void* userData) {
    Model* m = userData;
    (void)t;
    m->rhsEvaluations++;
    derivatives(m, NV_DATA_S(y), NV_DATA_S(ydot));
    return 0;
}

/* A pulse ends where its root function falls through zero. */
static int roots(realtype t, N_Vector y, realtype* g, void* userData) {
    const Model* m = userData;
    (void)y;
    g[0] = m->mz.high ? m->mz.t0 + tWidth(&m->mz) - t : -1.0;
    g[1] = m->ia.high ? m->ia.t0 + tWidth(&m->ia) - t : -1.0;
    return 0;
}

/* --- MAT version 4 result file, matrices stored transposed ("binTrans") */

static void writeHeader(FILE* f, int type, int rows, int cols, const char* name) {
    const int header[5] = {type, rows, cols, 0, (int)strlen(name) + 1};
    fwrite(header, sizeof header, 1, f);
    fwrite(name, strlen(name) + 1, 1, f);
}

/* Column j of a char matrix of width w holds text j, NUL padded. */
static void writeTexts(FILE* f, const char* name, const char* const* texts, int count) {
    int width = 5;
    for (int j = 0; j < count; ++j)
        if ((int)strlen(texts[j]) > width) width = (int)strlen(texts[j]);
    writeHeader(f, 51, width, count, name);
    char* column = malloc((size_t)width);
    for (int j = 0; j < count; ++j) {
        memset(column, 0, (size_t)width);
        memcpy(column, texts[j], strlen(texts[j]));
        fwrite(column, (size_t)width, 1, f);
    }
    free(column);
}

static const char* const kNames[N_VALUES + N_PARAMETERS] = {
    "Time", "Fi.y", "Omega.y", "$dummy", "Fi.der(y)", "Omega.der(y)", "der($dummy)", "Omega.u", "Mh.y", "Mz.y",
    "Mz.T0", "Ia.y", "Ia.T0", "Mz.T_width", "Ia.T_width", "Fi.u", "add1.u1", "add1.u2", "add1.y", "Mh.u", "Fi.k",
    "Fi.initType", "Fi.y_start", "Omega.k", "Omega.initType", "Omega.y_start", "add1.k1", "add1.k2", "Mh.k",
    "Mz.amplitude", "Mz.width", "Mz.period", "Mz.offset", "Mz.startTime", "Ia.amplitude", "Ia.width", "Ia.period",
    "Ia.offset", "Ia.startTime"};

static void parameterValues(const Model* m, double* p) {
    const double values[N_PARAMETERS] = {m->fiK,          3,          0,           m->omegaK,       3,
                                         0,               m->k1,      m->k2,       m->mhK,          m->mz.amplitude,
                                         m->mz.width,     m->mz.period, m->mz.offset, m->mz.startTime, m->ia.amplitude,
                                         m->ia.width,     m->ia.period, m->ia.offset, m->ia.startTime};
    memcpy(p, values, sizeof values);
}

/* Everything up to the header of "data_2"; returns the offset of its
 * column count, patched at the end. */
static long beginResultFile(FILE* f, const Model* m, double start, double stop) {
    const char aclass[4][12] = {"Atrajectory", "1.1", "Velmo4", "binTrans"};
    writeHeader(f, 51, 4, 11, "Aclass");
    for (int c = 0; c < 11; ++c)
        for (int r = 0; r < 4; ++r) fputc(aclass[r][c], f);
    const int count = N_VALUES + N_PARAMETERS;
    writeTexts(f, "name", kNames, count);
    writeTexts(f, "description", kNames, count);
    writeHeader(f, 20, 4, count, "dataInfo");
    for (int j = 0; j < count; ++j) {
        const int info[4] = {j == 0 ? 0 : j < N_VALUES ? 2 : 1, j < N_VALUES ? j + 1 : j - N_VALUES + 2, 0, -1};
        fwrite(info, sizeof info, 1, f);
    }
    double p[N_PARAMETERS];
    parameterValues(m, p);
    writeHeader(f, 0, N_PARAMETERS + 1, 2, "data_1");
    for (int column = 0; column < 2; ++column) {
        const double t = column == 0 ? start : stop;
        fwrite(&t, sizeof t, 1, f);
        fwrite(p, sizeof p, 1, f);
    }
    const long header = ftell(f);
    writeHeader(f, 0, N_VALUES, 0, "data_2");
    return header + 2 * (long)sizeof(int);
}

static void writeRow(FILE* f, const Model* m, double t, N_Vector y, long* rows) {
    const double* x = NV_DATA_S(y);
    double dx[N_STATES];
    derivatives(m, x, dx);
    const double mz = pulseValue(&m->mz), ia = pulseValue(&m->ia), mh = m->mhK * ia;
    const double u = m->k1 * mz + m->k2 * mh;
    const double row[N_VALUES] = {t,  x[FI], x[OMEGA], x[DUMMY], dx[FI], dx[OMEGA], dx[DUMMY],
                                  u,  mh,    mz,       m->mz.t0, ia,     m->ia.t0,  tWidth(&m->mz),
                                  tWidth(&m->ia), x[OMEGA], mz, mh, u, ia};
    fwrite(row, sizeof row, 1, f);
    ++*rows;
}

static int near(double a, double b) { return fabs(a - b) <= 1e-12 * fmax(1.0, fabs(b)); }

/* Rising edges due at t (within rounding) start a period. */
static int riseAt(Pulse* p, double t) {
    const double due = nextRiseTime(p);
    if (!near(t, due)) return 0;
    p->t0 = due;
    p->high = 1;
    p->nextRise++;
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <stop> <outputSteps> <result file>\n", argv[0]);
        return 2;
    }
    const double start = 0.0, stop = atof(argv[1]);
    const long steps = atol(argv[2]);
    const double h = (stop - start) / (double)steps;
    FILE* f = fopen(argv[3], "wb");
    if (f == NULL || steps <= 0) {
        fprintf(stderr, "cannot write %s, or no output steps\n", argv[3]);
        return 1;
    }
    static char buffer[1 << 16];
    setvbuf(f, buffer, _IOFBF, sizeof buffer);

    Model m = {.fiK = 1, .omegaK = 1, .k1 = 1, .k2 = -1, .mhK = 0.5,
               .mz = {.amplitude = 1, .width = 50, .period = 1, .offset = 0, .startTime = 0},
               .ia = {.amplitude = 2, .width = 30, .period = 0.7, .offset = 0, .startTime = 0.1}};
    m.mz.t0 = m.mz.startTime;
    m.ia.t0 = m.ia.startTime;
    const long countOffset = beginResultFile(f, &m, start, stop);

    SUNContext context;
    SUNContext_Create(NULL, &context);
    N_Vector y = N_VNew_Serial(N_STATES, context);
    N_Vector atol = N_VNew_Serial(N_STATES, context);
    N_VConst(0.0, y);
    N_VConst(kTolerance, atol);
    void* cvode = CVodeCreate(CV_BDF, context);
    CVodeInit(cvode, rhs, start, y);
    CVodeSVtolerances(cvode, kTolerance, atol);
    CVodeSetUserData(cvode, &m);
    SUNMatrix matrix = SUNDenseMatrix(N_STATES, N_STATES, context);
    SUNLinearSolver solver = SUNLinSol_Dense(y, matrix, context);
    CVodeSetLinearSolver(cvode, solver, matrix);
    CVodeRootInit(cvode, 2, roots);

    long rows = 0, events = 0, nextOutput = 1;
    double t = start;
    riseAt(&m.mz, t);
    riseAt(&m.ia, t);
    writeRow(f, &m, t, y, &rows);
    while (t < stop) {
        const double output = start + (double)nextOutput * h;
        const double rise = fmin(nextRiseTime(&m.mz), nextRiseTime(&m.ia));
        const double target = fmin(fmin(output, rise), stop);
        CVodeSetStopTime(cvode, target);
        const int flag = CVode(cvode, target, y, &t, CV_NORMAL);
        if (flag < 0) {
            fprintf(stderr, "CVode failed with %d at t = %g\n", flag, t);
            return 1;
        }
        int found[2] = {0, 0};
        if (flag == CV_ROOT_RETURN) CVodeGetRootInfo(cvode, found);
        if (near(t, output)) {
            writeRow(f, &m, t, y, &rows);
            ++nextOutput;
        }
        if (found[0] || found[1] || (t < stop && near(t, rise))) {
            ++events;
            writeRow(f, &m, t, y, &rows);
            if (found[0]) m.mz.high = 0;
            if (found[1]) m.ia.high = 0;
            riseAt(&m.mz, t);
            riseAt(&m.ia, t);
            writeRow(f, &m, t, y, &rows);
            CVodeReInit(cvode, t, y);
        }
    }

    fseek(f, countOffset, SEEK_SET);
    const int columns = (int)rows;
    fwrite(&columns, sizeof columns, 1, f);
    fclose(f);
    printf("events %ld\nright-hand-side evaluations %ld\nrows %ld\n", events, m.rhsEvaluations, rows);

    CVodeFree(&cvode);
    SUNLinSolFree(solver);
    SUNMatDestroy(matrix);
    N_VDestroy(y);
    N_VDestroy(atol);
    SUNContext_Free(&context);
    return 0;
}
