import { useCallback, useMemo, useState } from 'react';
import { core } from '../ipc/commands';
import type { Settled } from '../ipc/startCalls';
import { driveKeys, type DriveKeys, type KnownVolume } from '../lib/drives';
import type { Drive, DriveInfo } from '../types';

export interface Volumes {
  /** The drives `list_archive_drives` gave last. */
  drives: Drive[];
  /** The volumes that give POSIX paths their drive key. */
  known: KnownVolume[];
  keys: DriveKeys;
  /**
   * Lists the drives again (or takes the listing already asked for); gives the list, or null when
   * the listing failed.
   */
  reload(listing?: Promise<Drive[]>): Promise<Drive[] | null>;
  /** The drives were listed once and no listing is under way: drive keys can be trusted. */
  fresh: boolean;
}

/**
 * The volumes the page knows: the drive that holds Steam and the listed archive drives (`given`:
 * the start-up's listing, when the page was given it). A
 * drive plugged in after start-up is known only once the drives are listed again, so every
 * place where the drives or the archive folder may have changed calls `reload`.
 */
export function useVolumes(mainDrive: DriveInfo | null, given?: Settled<Drive[]>): Volumes {
  // A listing the page was given with its HTML counts as the first, failed or not.
  const [drives, setDrives] = useState<Drive[]>(() => (given?.ok ? given.value : []));
  const [listed, setListed] = useState(given !== undefined);
  const [listing, setListing] = useState(0);

  const reload = useCallback(async (asked?: Promise<Drive[]>): Promise<Drive[] | null> => {
    setListing((n) => n + 1);
    try {
      const list = await (asked ?? core.listArchiveDrives());
      setDrives(list);
      return list;
    } catch {
      // keep the volumes known so far: drive keys should not fall back to "/" on a failed listing
      return null;
    } finally {
      setListed(true);
      setListing((n) => n - 1);
    }
  }, []);

  const known = useMemo<KnownVolume[]>(
    () => [
      ...(mainDrive ? [{ root: mainDrive.root }] : []),
      ...drives.map((d) => ({ root: d.root, label: d.name })),
    ],
    [mainDrive, drives],
  );
  const signature = known.map((v) => `${v.root}\t${v.label ?? ''}`).join('\n');
  // The same volumes keep the same keys, so what depends on them does not run again: keyed by the
  // content of the list, not by the list, which is new at every listing.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const keys = useMemo(() => driveKeys(known), [signature]);

  return { drives, known, keys, reload, fresh: listed && listing === 0 };
}
