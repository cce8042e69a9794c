import { useRef } from 'react';
import type { OperationProgress, Phase } from '../types';

export interface RateReference {
  phase: Phase;
  timeMs: number;
  doneBytes: number;
}

export interface TransferRate {
  bytesPerSecond: number;
  secondsLeft: number;
}

const MIN_ELAPSED_SECONDS = 3;

/** Updates the reference in place and gives the rate of the current phase, once it means something. */
export function measureRate(
  reference: { current: RateReference | null },
  progress: OperationProgress,
  nowMs: number,
): TransferRate | null {
  if (!reference.current || reference.current.phase !== progress.phase) {
    reference.current = { phase: progress.phase, timeMs: nowMs, doneBytes: progress.done_bytes };
  }
  const elapsed = (nowMs - reference.current.timeMs) / 1000;
  const gained = progress.done_bytes - reference.current.doneBytes;
  if (elapsed < MIN_ELAPSED_SECONDS || gained <= 0) return null;
  if (progress.phase === 'cleaning' || progress.phase === 'waiting_for_steam') return null;
  const bytesPerSecond = gained / elapsed;
  return {
    bytesPerSecond,
    secondsLeft: Math.max(0, progress.total_bytes - progress.done_bytes) / bytesPerSecond,
  };
}

export function useTransferRate(progress: OperationProgress | null): TransferRate | null {
  const reference = useRef<RateReference | null>(null);
  if (!progress) {
    reference.current = null;
    return null;
  }
  return measureRate(reference, progress, Date.now());
}
