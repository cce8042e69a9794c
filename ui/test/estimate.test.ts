import { describe, expect, it } from 'vitest';
import { driveKeys, windowsKeys } from '../src/lib/drives';
import { sleepSeconds, wakeSeconds, type EstimateModel } from '../src/lib/estimate';
import { buildEstimateModel } from '../src/lib/library';
import type { ArchiveFolder, DriveInfo, SleepingGame } from '../src/types';

const GB10 = 10_000_000_000;
const mainD: DriveInfo = { root: 'D:\\', kind: 'ssd', total_bytes: 1e12, free_bytes: 5e11 };
const archiveE: ArchiveFolder = {
  path: 'E:\\Ivra',
  online: true,
  writable: true,
  drive_label: 'E:\\ (Backup)',
  kind: 'hdd',
  free_bytes: 1e12,
  total_bytes: 2e12,
  shares_drive_with_library: false,
};

function model(overrides: Partial<EstimateModel> = {}): EstimateModel {
  return { ...buildEstimateModel({}, mainD, archiveE, 'balanced', [], windowsKeys), ...overrides };
}

describe('sleep and wake estimates', () => {
  it.each<[string, string, string, number]>([
    ['SSD library to an HDD archive', 'D:\\SteamLibrary', 'E:\\Ivra', 150],
    ['library and archive on one SSD', 'D:\\SteamLibrary', 'D:\\Ivra', 62.5],
    ['drive letters compared without case', 'd:\\Games', 'D:\\Ivra', 62.5],
  ])('sleep: %s', (_what, library, archive, seconds) => {
    const m = archive.startsWith('D') ? model({ kinds: { 'D:': 'ssd' } }) : model();
    expect(sleepSeconds(m, GB10, library, archive)).toBeCloseTo(seconds, 6);
  });

  it('wake from an HDD archive to an SSD library uses the real archive size', () => {
    expect(wakeSeconds(model(), GB10, 7_500_000_000, 'D:\\SteamLibrary', 'E:\\Ivra')).toBeCloseTo(75, 6);
    // on one drive, reading and writing add up
    expect(
      wakeSeconds(model({ kinds: { 'D:': 'ssd' } }), GB10, 7_500_000_000, 'D:\\Lib', 'D:\\Ivra'),
    ).toBeCloseTo(18.75 + 25, 6);
  });

  it('a measured drive wins over its kind, an unknown letter counts as 100 MB/s', () => {
    const measured = model({
      speeds: { 'E:': { read_bytes_per_sec: 250_000_000, write_bytes_per_sec: 200_000_000, measured_at: 1 } },
    });
    // read D 25 s, compression 22.2 s, write E 37.5 s; verification max(30, 6.7)
    expect(sleepSeconds(measured, GB10, 'D:\\L', 'E:\\Ivra')).toBeCloseTo(37.5 + 30, 6);
    expect(sleepSeconds(model(), GB10, 'F:\\L', 'E:\\Ivra')).toBeCloseTo(100 + 75, 6);
  });

  it('falls back to the kind when a stored speed is zero instead of dividing by it', () => {
    const broken = model({
      speeds: { 'E:': { read_bytes_per_sec: 0, write_bytes_per_sec: 0, measured_at: 1 } },
    });
    expect(sleepSeconds(broken, GB10, 'D:\\L', 'E:\\Ivra')).toBeCloseTo(150, 6);
  });

  it('takes the level and the ratio from the preferences and the sleeping games', () => {
    const asleep = [
      { size_bytes: 4e9, archive_bytes: 1e9 },
      { size_bytes: 6e9, archive_bytes: 4e9 },
    ] as SleepingGame[];
    const m = buildEstimateModel({}, mainD, { ...archiveE, kind: 'ssd' }, 'smallest', asleep, windowsKeys);
    expect(m.ratio).toBeCloseTo(0.5);
    expect(m.compressBytesPerSec).toBe(120_000_000);
    expect(m.kinds).toEqual({ 'D:': 'ssd', 'E:': 'ssd' });
    expect(buildEstimateModel({}, null, null, null, [], windowsKeys)).toMatchObject({
      ratio: undefined,
      compressBytesPerSec: 450_000_000,
    });
  });

  it('lets the archive kind win when it shares a letter with the main drive', () => {
    const m = buildEstimateModel({}, mainD, { ...archiveE, path: 'D:\\Ivra' }, null, [], windowsKeys);
    expect(m.kinds).toEqual({ 'D:': 'hdd' });
  });

  it('keys POSIX paths by their volume', () => {
    const keys = driveKeys(['/', '/mnt/games/', '/mnt/backup/']);
    const m = buildEstimateModel(
      {},
      { root: '/', kind: 'ssd', total_bytes: 1, free_bytes: 1 },
      { ...archiveE, path: '/mnt/backup/Ivra' },
      'balanced',
      [],
      keys,
    );
    expect(m.kinds).toEqual({ '/': 'ssd', '/mnt/backup': 'hdd' });
    expect(sleepSeconds(m, GB10, '/home/me/.steam/steam', '/mnt/backup/Ivra')).toBeCloseTo(150, 6);
  });
});
