import { useI18n } from '../i18n/I18nProvider';
import { driveName, type DriveKeys } from '../lib/drives';
import { freedOnDrive } from '../lib/library';
import type { ArchiveFolder, DriveInfo, PreferencesView, Section, SleepingGame } from '../types';
import { Avatar } from './Avatar';
import { SpaceMeter } from './SpaceMeter';
import { WordMark } from './WordMark';

const SECTIONS: Section[] = ['library', 'rules', 'activity', 'drives', 'settings'];

export interface SidebarProps {
  section: Section;
  onSelect(section: Section): void;
  libraryCount: number | null;
  mainDrive: DriveInfo | null;
  archive: ArchiveFolder | null;
  /** The archive drive's name as last seen: unplugged, its path no longer tells it. */
  archiveDrive: string | null;
  sleeping: SleepingGame[];
  keys: DriveKeys;
  preferences: PreferencesView | null;
}

export function Sidebar({
  section,
  onSelect,
  libraryCount,
  mainDrive,
  archive,
  archiveDrive,
  sleeping,
  keys,
  preferences,
}: SidebarProps) {
  const { t, fmt } = useI18n();
  const displayName = preferences?.profile.name || t.settingsPage.defaultName;
  const mainFreed = mainDrive ? freedOnDrive(mainDrive.root, sleeping, archive, keys) : 0;
  const archiveFreed = archive ? freedOnDrive(archive.path, sleeping, archive, keys) : 0;

  return (
    <nav className="sidebar" aria-label="Ivra" data-testid="sidebar">
      <div className="sidebar-mark">
        <WordMark size={26} />
      </div>
      <ul className="nav-list">
        {SECTIONS.map((id) => (
          <li key={id}>
            <button
              type="button"
              className={section === id ? 'nav-item active' : 'nav-item'}
              aria-current={section === id ? 'page' : undefined}
              onClick={() => onSelect(id)}
              data-testid={`nav-${id}`}
            >
              <span>{t.nav[id]}</span>
              {id === 'library' && libraryCount !== null && <span className="nav-count">{libraryCount}</span>}
              {id === 'rules' && <span className="badge">{t.nav.soon}</span>}
            </button>
          </li>
        ))}
      </ul>
      <div className="sidebar-meters">
        {mainDrive && (
          <SpaceMeter
            testId="meter-main"
            label={`${t.archive.kind[mainDrive.kind] ?? t.archive.kind.unknown} (${driveName(keys, mainDrive.root, t.speed.rolePc)})`}
            title={t.meter.title}
            total={mainDrive.total_bytes}
            used={mainDrive.total_bytes - mainDrive.free_bytes}
            freed={mainFreed}
            note={mainFreed > 0 ? t.meter.freed(fmt.bytes(mainFreed)) : t.meter.nothingFreed}
            noteActive={mainFreed > 0}
          />
        )}
        {archive && (
          <SpaceMeter
            testId="meter-archive"
            label={`${t.archive.kind[archive.kind] ?? t.archive.kind.unknown} (${(!archive.online && archiveDrive) || driveName(keys, archive.path, t.speed.rolePc)})`}
            title={t.meter.archiveTitle}
            total={archive.online ? archive.total_bytes : 0}
            used={archive.total_bytes - archive.free_bytes}
            freed={archiveFreed}
            note={
              !archive.online
                ? t.meter.offline
                : archiveFreed > 0
                  ? t.meter.freed(fmt.bytes(archiveFreed))
                  : t.meter.nothingFreed
            }
            noteActive={archive.online && archiveFreed > 0}
          />
        )}
      </div>
      <button
        type="button"
        className={section === 'settings' ? 'profile-button active' : 'profile-button'}
        title={t.sidebarProfile.open}
        onClick={() => onSelect('settings')}
        data-testid="nav-profile"
      >
        <Avatar name={displayName} photo={preferences?.profile.avatar ?? null} size="sm" />
        <span className="profile-name">{displayName}</span>
        <span className="profile-more" aria-hidden="true">
          ⋯
        </span>
      </button>
    </nav>
  );
}
