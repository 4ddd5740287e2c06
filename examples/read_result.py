# One variable of a result file over time, printed as "time value" lines:
#   python3 examples/read_result.py Velmo4_res.mat Fi.y
import sys
import scipy.io


def trajectory(path, wanted):
    result = scipy.io.loadmat(path, chars_as_strings=False)
    # "name" holds one NUL-padded name per column: transpose, then join.
    names = [''.join(column).rstrip('\0') for column in result['name'].T]
    # "dataInfo" gives each name its data matrix, 1 ("data_1": the start and
    # stop values of constants) or 2 ("data_2": the trajectories; 0 for the
    # time, which is row 1 of both), and its row there, counted from 1 and
    # negative for an alias of minus that row.
    matrix, row = result['dataInfo'][:2, names.index(wanted)]
    data = result['data_1' if matrix == 1 else 'data_2']
    return data[0], (-1.0 if row < 0 else 1.0) * data[abs(row) - 1]


if __name__ == '__main__':
    for t, value in zip(*trajectory(sys.argv[1], sys.argv[2])):
        print(repr(float(t)), repr(float(value)))
