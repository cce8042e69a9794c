import type { Compression, DriveKind, SpeedMap } from '../types';
import { speedOf, type DriveKeys } from './drives';

export const COMPRESS_BYTES_PER_SEC: Record<Compression, number> = {
  fast: 1_000_000_000,
  balanced: 450_000_000,
  smallest: 120_000_000,
};
export const CHECK_BYTES_PER_SEC = 1_500_000_000;
export const DEFAULT_SPEED: Record<DriveKind, number> = {
  ssd: 400_000_000,
  hdd: 100_000_000,
  unknown: 100_000_000,
};
export const DEFAULT_RATIO = 0.75;

export interface EstimateModel {
  speeds: SpeedMap;
  kinds: Record<string, DriveKind>;
  compressBytesPerSec?: number;
  ratio?: number;
  keys: DriveKeys;
}

type Direction = 'read' | 'write';

export function speedFor(model: EstimateModel, path: string, direction: Direction): number {
  const letter = model.keys.letter(path);
  const measured = speedOf(model.speeds, letter);
  if (measured) {
    const value = direction === 'read' ? measured.read_bytes_per_sec : measured.write_bytes_per_sec;
    // A zero or broken measurement would make every estimate infinite; fall back to the kind.
    if (Number.isFinite(value) && value > 0) return value;
  }
  const kind = Object.prototype.hasOwnProperty.call(model.kinds, letter) ? model.kinds[letter] : undefined;
  return DEFAULT_SPEED[kind ?? 'unknown'];
}

function compressRate(model: EstimateModel): number {
  const rate = model.compressBytesPerSec;
  return rate !== undefined && rate > 0 ? rate : COMPRESS_BYTES_PER_SEC.balanced;
}

export function sleepSeconds(model: EstimateModel, size: number, library: string, archive: string): number {
  const compressed = size * (model.ratio ?? DEFAULT_RATIO);
  const compression = size / compressRate(model);
  const verification = Math.max(compressed / speedFor(model, archive, 'read'), size / CHECK_BYTES_PER_SEC);
  const read = size / speedFor(model, library, 'read');
  const write = compressed / speedFor(model, archive, 'write');
  const transfer = model.keys.same(library, archive)
    ? Math.max(compression, read + write)
    : Math.max(read, compression, write);
  return transfer + verification;
}

export function wakeSeconds(
  model: EstimateModel,
  size: number,
  archiveBytes: number,
  library: string,
  archive: string,
): number {
  const checking = size / CHECK_BYTES_PER_SEC;
  const read = archiveBytes / speedFor(model, archive, 'read');
  const write = size / speedFor(model, library, 'write');
  return model.keys.same(library, archive)
    ? Math.max(checking, read + write)
    : Math.max(read, write, checking);
}
