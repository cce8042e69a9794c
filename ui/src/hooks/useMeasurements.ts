import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { core } from '../ipc/commands';
import { measureRoot, speedOf, type DriveKeys } from '../lib/drives';
import { nextAutoMeasure } from '../lib/library';
import type { ArchiveFolder, DriveInfo, SpeedMap } from '../types';

/**
 * Drives someone else wants measured once each (the onboarding's listed drives), after the page's
 * own candidates. `tried` belongs to the asker: a letter in it is not measured again for it.
 */
export interface MeasureQueue {
  letters: readonly string[];
  tried: Set<string>;
}

export interface MeasurementsInput {
  /** The page's own sleep or wake runs: nothing is measured meanwhile. */
  running: boolean;
  /** The drive keys can be trusted (the volumes are listed). */
  ready: boolean;
  keys: DriveKeys;
  mainDrive: DriveInfo | null;
  archive: ArchiveFolder | null;
  /** The speeds the core kept from earlier measurements; those measured since count over them. */
  stored: SpeedMap;
  onError(error: unknown): void;
}

export interface Measurements {
  speeds: SpeedMap;
  /** The drive key being measured, or null. */
  measuring: string | null;
  /** Measures a drive on request; a failure becomes a banner. Ignored while one is measured. */
  measureLetter(rootOrLetter: string): Promise<void>;
  setQueue(queue: MeasureQueue | null): void;
  /**
   * Resolves once no measurement runs. The core holds one long job at a time, so the page's own
   * sleep or wake waits here for the measurement the page started instead of being refused.
   */
  settled(): Promise<void>;
}

/**
 * The one scheduler of drive measurements. The core runs one at a time and refuses a second with
 * `busy`, so the page never starts one while another is under way: the automatic measurement of
 * the drive that holds Steam and of the archive drive, the onboarding's queue and the Measure
 * buttons all go through here.
 */
export function useMeasurements(input: MeasurementsInput): Measurements {
  const { running, ready, keys, mainDrive, archive, stored } = input;
  const [measured, setMeasured] = useState<SpeedMap>({});
  const speeds = useMemo(() => ({ ...stored, ...measured }), [stored, measured]);
  const [measuring, setMeasuringState] = useState<string | null>(null);
  const [queue, setQueue] = useState<MeasureQueue | null>(null);
  // Set synchronously, so two effects of one render cannot both start a measurement.
  const measuringRef = useRef<string | null>(null);
  const autoTried = useRef(new Set<string>());
  const waiting = useRef<(() => void)[]>([]);
  const onError = useRef(input.onError);
  onError.current = input.onError;

  const run = useCallback(async (letter: string, report: boolean) => {
    measuringRef.current = letter;
    setMeasuringState(letter);
    try {
      const speed = await core.measureDrive(measureRoot(letter));
      setMeasured((old) => ({ ...old, [letter]: speed }));
    } catch (error) {
      if (report) onError.current(error);
    } finally {
      measuringRef.current = null;
      setMeasuringState(null);
      for (const resume of waiting.current.splice(0)) resume();
    }
  }, []);

  const settled = useCallback(
    () =>
      measuringRef.current === null
        ? Promise.resolve()
        : new Promise<void>((resolve) => waiting.current.push(resolve)),
    [],
  );

  const measureLetter = useCallback(
    async (rootOrLetter: string) => {
      if (measuringRef.current !== null) return;
      await run(keys.letter(rootOrLetter), true);
    },
    [keys, run],
  );

  useEffect(() => {
    if (running || !ready || measuring !== null || measuringRef.current !== null) return;
    const own = nextAutoMeasure(mainDrive, archive, speeds, autoTried.current, keys);
    if (own !== null) {
      autoTried.current.add(own);
      void run(own, false);
      return;
    }
    const asked = queue?.letters.find((l) => speedOf(speeds, l) === undefined && !queue.tried.has(l));
    if (queue && asked !== undefined) {
      queue.tried.add(asked);
      void run(asked, true);
    }
  }, [running, ready, measuring, mainDrive, archive, speeds, keys, queue, run]);

  return { speeds, measuring, measureLetter, setQueue, settled };
}
