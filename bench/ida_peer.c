/* The benchmark's peer: model unit A (two pulses, a gain, an adder, two
 * integrators and a constant state) solved with SUNDIALS IDA, on the same
 * output grid, with the same time events (the pulses' period starts, as
 * stop times) and state events (the pulses' ends, as roots), the same
 * tolerance, and a result file of the same MAT version 4 layout written
 * the plain way: buffered rows, the column count patched at the end.
 * Usage: ida_peer <result file> [name=value ...]
 *   names: start, stop, outputSteps, tolerance and the unit's parameters. */
#include <ida/ida.h>
#include <math.h>
#include <nvector/nvector_serial.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

/* NVARS works out to 1 + 6 + 13 + 19 = 39 named variables, and NDYN to 20, the number of doubles
   in one row. The first NDYN names belong to "data_2", the remaining NP to "data_1". */
enum { NX = 3, NY = 13, NP = 19, NVARS = 1 + 2 * NX + NY + NP, NDYN = 1 + 2 * NX + NY };
/* The order is shared with parameterNames and parameters, so the three must change together. Each
   pulse needs its five entries side by side as amplitude, width, period, offset, start, because
   makePulse addresses them by distance from the first. */
enum { FI_K, FI_INIT, FI_START, OMEGA_K, OMEGA_INIT, OMEGA_START, K1, K2, MH_K,
       MZ_AMPLITUDE, MZ_WIDTH, MZ_PERIOD, MZ_OFFSET, MZ_START,
       IA_AMPLITUDE, IA_WIDTH, IA_PERIOD, IA_OFFSET, IA_START };

static const char* const parameterNames[NP] = {
    "Fi.k", "Fi.initType", "Fi.y_start", "Omega.k", "Omega.initType", "Omega.y_start", "add1.k1", "add1.k2",
    "Mh.k", "Mz.amplitude", "Mz.width", "Mz.period", "Mz.offset", "Mz.startTime", "Ia.amplitude", "Ia.width",
    "Ia.period", "Ia.offset", "Ia.startTime"};
/* The example init file's start values. */
static double parameters[NP] = {1, 3, 0, 1, 3, 0, 1, -1, 1, 1, 50, 1, 0, 0, 1, 50, 2, 0, 0};
/* Same order as the row array in writeRow; a name moved here without its value would label the
   wrong signal. */
static const char* const dynamicNames[NDYN] = {
    "Time", "Fi.y", "Omega.y", "$dummy", "Fi.der(y)", "Omega.der(y)", "der($dummy)", "Omega.u", "Mh.y", "Mz.y",
    "Mz.T0", "Ia.y", "Ia.T0", "Mz.T_width", "Ia.T_width", "Fi.u", "add1.u1", "add1.u2", "add1.y", "Mh.u"};

/* A pulse: high from each period start T0 for T_width, else its offset. */
typedef struct {
    double amplitude, period, offset, startTime, width;
    double T0, T_width;
    long nextPeriod; /* the next period start is startTime + nextPeriod * period */
    int high;
} Pulse;

/* The discrete state, read by derivatives, roots and writeRow. The main loop changes it only
   between solver calls, so the integrator sees a constant input during each call. */
static Pulse mz, ia;

/* Places a pulse at time t0, possibly in the middle of a period. With start time 0, period 1,
   width 50 and t0 = 2.6, k is 2, T0 is 2 and nextPeriod is 3; the pulse is low because 2.6 is not
   below 2 + 0.5. Before the start time it stays low with nextPeriod 0, so the first rise is still
   to come. */
static Pulse makePulse(int first, double t0) {
    Pulse p;
    p.amplitude = parameters[first];
    p.width = parameters[first + 1];
    p.period = parameters[first + 2];
    p.offset = parameters[first + 3];
    p.startTime = parameters[first + 4];
    p.T_width = p.period * p.width / 100.0;
    p.T0 = p.startTime;
    p.nextPeriod = 0;
    p.high = 0;
    if (t0 >= p.startTime) {
        const long k = (long)((t0 - p.startTime) / p.period);
        p.T0 = p.startTime + p.period * (double)k;
        p.nextPeriod = k + 1;
        p.high = t0 < p.T0 + p.T_width;
    }
    return p;
}

/* Absolute tolerance for values up to 1 and relative above, so that times near zero still compare
   sensibly. */
static int near(double a, double b) { return fabs(a - b) <= 1e-10 * fmax(1.0, fabs(b)); }

static double pulseValue(const Pulse* p) { return p->offset + (p->high ? p->amplitude : 0.0); }
/* Multiplies the index instead of adding up periods, so rounding errors do not accumulate over a
   long run. */
static double nextPeriodStart(const Pulse* p) { return p->startTime + p->period * (double)p->nextPeriod; }

static double omegaInput(void) {
    return parameters[K1] * pulseValue(&mz) + parameters[K2] * parameters[MH_K] * pulseValue(&ia);
}

/* Depends on the pulses' high flags and not on time. After a flag changes, the derivatives must be
   computed again before the solver goes on. */
static void derivatives(const double* y, double* yp) {
    yp[0] = parameters[FI_K] * y[1];
    yp[1] = parameters[OMEGA_K] * omegaInput();
    yp[2] = 0.0;
}

/* IDA expects the implicit form F(t, y, y') = 0, so the explicit equations are passed as y' -
   f(y). */
static int residual(realtype t, N_Vector yy, N_Vector yp, N_Vector rr, void* user) {
    (void)t;
    (void)user;
    double f[NX];
    derivatives(N_VGetArrayPointer(yy), f);
    const double* d = N_VGetArrayPointer(yp);
    double* r = N_VGetArrayPointer(rr);
    for (int i = 0; i < NX; ++i) r[i] = d[i] - f[i];
    return 0;
}

/* The ends of the pulses. */
static int roots(realtype t, N_Vector yy, N_Vector yp, realtype* g, void* user) {
    (void)yy;
    (void)yp;
    (void)user;
    /* Negative before the pulse's end and positive after it. It stays positive until a new period
       moves T0, so one period gives one crossing. */
    g[0] = t - (mz.T0 + mz.T_width);
    g[1] = t - (ia.T0 + ia.T_width);
    return 0;
}

/* ---- result file ---- */

static FILE* out;
static long stopColumnAt;  /* file position of the stop column of "data_1" */
static long dataColumnsAt; /* file position of the ncols field of "data_2" */
static int32_t rows;

/* The header is five 32-bit integers, the fourth (imaginary part) zero and the fifth the name
   length with its NUL. Data must already lie column by column. */
static void writeRecord(int32_t type, int32_t mrows, int32_t ncols, const char* name, const void* data,
                        size_t bytes) {
    const int32_t header[5] = {type, mrows, ncols, 0, (int32_t)strlen(name) + 1};
    fwrite(header, sizeof header, 1, out);
    fwrite(name, strlen(name) + 1, 1, out);
    if (bytes > 0) fwrite(data, bytes, 1, out);
}

/* Texts as the columns of a width x count character matrix. */
static void writeTexts(const char* name, const char* const* texts, int count) {
    /* Shorter texts are padded with the zeros from calloc. The descriptions, whose longest text is
       "Time" with 4 characters, therefore still take 5 bytes each. */
    size_t width = 5;
    for (int j = 0; j < count; ++j)
        if (strlen(texts[j]) > width) width = strlen(texts[j]);
    char* block = calloc((size_t)count, width);
    for (int j = 0; j < count; ++j) memcpy(block + (size_t)j * width, texts[j], strlen(texts[j]));
    writeRecord(51, (int32_t)width, count, name, block, (size_t)count * width);
    free(block);
}

static void writeHead(double start) {
    const char* aclass[4] = {"Atrajectory", "1.1", "Velmo4", "binTrans"};
    /* Here each text is a row, not a column, so character c of text r goes to r + 4 * c and the
       block begins with the first letters of all four texts. */
    char aclassBlock[4 * 11] = {0};
    for (int r = 0; r < 4; ++r)
        for (size_t c = 0; c < strlen(aclass[r]); ++c) aclassBlock[r + 4 * c] = aclass[r][c];
    writeRecord(51, 4, 11, "Aclass", aclassBlock, sizeof aclassBlock);

    const char* names[NVARS];
    const char* descriptions[NVARS];
    int32_t info[NVARS][4];
    for (int j = 0; j < NVARS; ++j) {
        names[j] = j < NDYN ? dynamicNames[j] : parameterNames[j - NDYN];
        descriptions[j] = j == 0 ? "Time" : "";
        /* The first entry names the matrix (0 for time, 2 for "data_2", 1 for "data_1"), the
           second the row in it, counted from 1. Fi.y (j = 1) is row 2 of "data_2"; Fi.k (j = 20)
           is row 2 of "data_1", whose row 1 holds the time. */
        info[j][0] = j == 0 ? 0 : j < NDYN ? 2 : 1;
        info[j][1] = j < NDYN ? j + 1 : j - NDYN + 2;
        info[j][2] = 0;
        info[j][3] = -1;
    }
    writeTexts("name", names, NVARS);
    writeTexts("description", descriptions, NVARS);
    writeRecord(20, 4, NVARS, "dataInfo", info, sizeof info);
    double constants[2][NP + 1];
    /* Both columns get the start time for now; writeTail replaces the one in the second column. */
    for (int c = 0; c < 2; ++c) {
        constants[c][0] = start;
        for (int k = 0; k < NP; ++k) constants[c][k + 1] = parameters[k];
    }
    /* Skips the 20 header bytes, the 7 bytes of the name and the first column of 20 doubles, 187
       bytes in all. It must be computed before the record is written, while ftell still gives the
       record's beginning. */
    stopColumnAt = ftell(out) + 5 * (long)sizeof(int32_t) + (long)sizeof "data_1" + (NP + 1) * (long)sizeof(double);
    writeRecord(0, NP + 1, 2, "data_1", constants, sizeof constants);
    dataColumnsAt = ftell(out) + 2 * (long)sizeof(int32_t);
    /* Has to be the last record, since each writeRow appends one column directly behind it. */
    writeRecord(0, NDYN, 0, "data_2", NULL, 0);
}

/* Uses the pulses as they are at the call, so calling it before and after an event's update
   records both sides of the jump at the same time value. */
static void writeRow(double t, const double* y) {
    double yp[NX];
    derivatives(y, yp);
    const double mzY = pulseValue(&mz), iaY = pulseValue(&ia);
    const double mhY = parameters[MH_K] * iaY, omegaU = omegaInput();
    const double row[NDYN] = {t,     y[0],        y[1],       y[2],       yp[0],  yp[1], yp[2],
                              omegaU, mhY,        mzY,        mz.T0,      iaY,    ia.T0, mz.T_width,
                              ia.T_width, y[1],   mzY,        mhY,        omegaU, iaY};
    fwrite(row, sizeof row, 1, out);
    ++rows;
}

/* Call it after the last row, because it moves the file position back into the headers. A failure
   of fclose, for instance when the last buffer cannot be flushed, is reported as 1. */
static int writeTail(double stop) {
    fseek(out, dataColumnsAt, SEEK_SET);
    fwrite(&rows, sizeof rows, 1, out);
    fseek(out, stopColumnAt, SEEK_SET);
    fwrite(&stop, sizeof stop, 1, out);
    return fclose(out) == 0 ? 0 : 1;
}

/* ---- run ---- */

static double setting(int argc, char** argv, const char* name, double fallback) {
    /* The first match wins. Requiring '=' right after the name keeps "stop" from matching a longer
       name that begins the same way. */
    const size_t n = strlen(name);
    for (int i = 2; i < argc; ++i)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return atof(argv[i] + n + 1);
    return fallback;
}

/* Only negative flags are errors; positive ones tell why IDASolve returned and are passed on for
   the caller to examine. */
static int check(int flag, const char* call) {
    if (flag < 0) {
        fprintf(stderr, "%s failed with %d\n", call, flag);
        exit(1);
    }
    return flag;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <result file> [name=value ...]\n", argv[0]);
        return 2;
    }
    /* Must come before writeHead, which stores the parameters, and before makePulse, which copies
       them. */
    for (int k = 0; k < NP; ++k) parameters[k] = setting(argc, argv, parameterNames[k], parameters[k]);
    const double start = setting(argc, argv, "start", 0.0);
    const double stop = setting(argc, argv, "stop", 4.0);
    const double steps = setting(argc, argv, "outputSteps", 400.0);
    const double tolerance = setting(argc, argv, "tolerance", 1e-6);
    const double h = (stop - start) / steps;

    out = fopen(argv[1], "wb+");
    if (out == NULL) {
        perror(argv[1]);
        return 1;
    }
    writeHead(start);

    SUNContext ctx;
    check(SUNContext_Create(NULL, &ctx), "SUNContext_Create");
    N_Vector yy = N_VNew_Serial(NX, ctx), yp = N_VNew_Serial(NX, ctx);
    double* y = N_VGetArrayPointer(yy);
    y[0] = parameters[FI_START];
    y[1] = parameters[OMEGA_START];
    y[2] = 0.0;
    /* The pulses must be placed before the derivatives are taken, so that IDA starts from y and y'
       that satisfy the residual. */
    mz = makePulse(MZ_AMPLITUDE, start);
    ia = makePulse(IA_AMPLITUDE, start);
    derivatives(y, N_VGetArrayPointer(yp));

    void* ida = IDACreate(ctx);
    check(IDAInit(ida, residual, start, yy, yp), "IDAInit");
    check(IDASStolerances(ida, tolerance, tolerance), "IDASStolerances");
    SUNMatrix matrix = SUNDenseMatrix(NX, NX, ctx);
    SUNLinearSolver solver = SUNLinSol_Dense(yy, matrix, ctx);
    check(IDASetLinearSolver(ida, solver, matrix), "IDASetLinearSolver");
    check(IDARootInit(ida, 2, roots), "IDARootInit");

    writeRow(start, y);
    double t = start;
    long nextOutput = 1;
    long events = 0;
    while (t < stop) {
        /* The last output point is stop itself, not a product that rounding could put slightly
           beside it. */
        const double tout = nextOutput >= (long)steps ? stop : start + h * (double)nextOutput;
        const double tevent = fmin(nextPeriodStart(&mz), nextPeriodStart(&ia));
        /* Keeps the solver from stepping over a rise, where the input jumps. It is set in each
           pass because the next rise moves and IDA drops a stop time once it has been reached. */
        check(IDASetStopTime(ida, fmin(tevent, stop)), "IDASetStopTime");
        const int flag = check(IDASolve(ida, tout, &t, yy, yp, IDA_NORMAL), "IDASolve");
        int found[2] = {0, 0};
        if (flag == IDA_ROOT_RETURN) IDAGetRootInfo(ida, found);
        /* A root may meet a period start or an output point to within the
         * root's accuracy: one instant. */
        const int periodStart = near(t, tevent);
        if (found[0] || found[1] || periodStart) {
            ++events;
            writeRow(t, y);
            /* Falls are handled before rises, so a pulse of width 100, which ends just as its next
               period begins, is left high. */
            if (found[0]) mz.high = 0;
            if (found[1]) ia.high = 0;
            Pulse* pulses[2] = {&mz, &ia};
            for (int p = 0; periodStart && p < 2; ++p) {
                /* Both pulses can rise at one instant: with periods 1 and 2 they do at t = 2,
                   which counts as one event, while at t = 1 this skips the second. */
                if (!near(nextPeriodStart(pulses[p]), t)) continue;
                pulses[p]->T0 = t;
                pulses[p]->nextPeriod += 1;
                pulses[p]->high = pulses[p]->T_width > 0.0;
            }
            /* The jump makes the old y' inconsistent, so it is recomputed before IDAReInit
               discards the step history. */
            derivatives(y, N_VGetArrayPointer(yp));
            check(IDAReInit(ida, t, yy, yp), "IDAReInit");
            writeRow(t, y);
            /* The event's rows already cover an output point at the same instant, so the point is
               passed without a third row. */
            if (near(t, tout)) ++nextOutput;
        } else if (t == tout) {
            writeRow(t, y);
            ++nextOutput;
        }
    }
    if (writeTail(t) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("rows %d\nevents %ld\n", rows, events);

    IDAFree(&ida);
    SUNLinSolFree(solver);
    SUNMatDestroy(matrix);
    N_VDestroy(yy);
    N_VDestroy(yp);
    SUNContext_Free(&ctx);
    return 0;
}
