% [time, values] = read_result(file, wanted): one variable of a result file
% over time, e.g. [t, y] = read_result('Velmo4_res.mat', 'Fi.y'); plot(t, y)
function [time, values] = read_result(file, wanted)
  result = load('-v4', file);
  % "name" holds one NUL-padded name per column.
  names = deblank(cellstr(result.name'));
  % "dataInfo" gives each name its data matrix, 1 (data_1: the start and
  % stop values of constants) or 2 (data_2: the trajectories; 0 for the
  % time, which is row 1 of both), and its row there, negative for an alias
  % of minus that row.
  info = result.dataInfo(:, strcmp(names, wanted));
  if info(1) == 1, data = result.data_1; else, data = result.data_2; end
  time = data(1, :);
  values = sign(info(2)) * data(abs(info(2)), :);
end
