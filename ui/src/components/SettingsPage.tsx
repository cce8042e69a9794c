import { useState, type ReactNode } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { LANGS } from '../i18n/types';
import { tableFor } from '../i18n/tables';
import type { UpdateState } from '../hooks/useUpdater';
import type { AppInfo, Compression, PreferenceSwitch, PreferencesView } from '../types';
import { LinkButton, SegmentedControl, SettingsGroup, SettingsRow, ToggleSwitch } from './Controls';
import { ProfileCard } from './ProfileCard';

export interface SettingsHandlers {
  toggle(field: PreferenceSwitch, value: boolean): void;
  compression(level: Compression): void;
  saveProfile(name: string, email: string): Promise<void>;
  changePhoto(): void;
  removePhoto(): void;
  signOut(): void;
  changeArchive(): void;
  replayOnboarding(): void;
  checkUpdate(): void;
  installUpdate(): void;
  /** The three below reject with what failed; the page shows it beside the control used. */
  sendFeedback(): Promise<void>;
  openLogs(): Promise<void>;
  uninstall(): Promise<void>;
}

/** The controls at the end of the page whose failure is told beside them, out of the banner's view. */
type LowControl = 'feedback' | 'logs' | 'uninstall';

export interface SettingsPageProps {
  preferences: PreferencesView | null;
  appInfo: AppInfo | null;
  engineDown: boolean;
  steamPath: string | null;
  archivePath: string | null;
  update: UpdateState;
  running: boolean;
  retentionDays: number;
  handlers: SettingsHandlers;
}

const SWITCHES: { field: PreferenceSwitch; whenUnknown: boolean }[] = [
  { field: 'start_with_windows', whenUnknown: false },
  { field: 'minimize_to_tray', whenUnknown: false },
  { field: 'notifications', whenUnknown: true },
];

const LEVELS: Compression[] = ['fast', 'balanced', 'smallest'];

export function SettingsPage(props: SettingsPageProps) {
  const { preferences, appInfo, engineDown, steamPath, archivePath, update, running, handlers } = props;
  const { t, lang, setLang, describe } = useI18n();
  const s = t.settingsPage;
  const [failure, setFailure] = useState<{ where: LowControl; error: unknown } | null>(null);
  const attempt = (where: LowControl, run: () => Promise<void>) => {
    setFailure(null);
    run().catch((error: unknown) => setFailure({ where, error }));
  };
  const withFailure = (where: LowControl, hint: ReactNode) =>
    failure?.where === where ? (
      <>
        {hint}
        <span className="settings-row-error" role="alert" data-testid={`${where}-error`}>
          {describe(failure.error)}
        </span>
      </>
    ) : (
      hint
    );
  const titles: Record<PreferenceSwitch, [string, string]> = {
    start_with_windows: [s.startWithWindows, s.startWithWindowsHint],
    minimize_to_tray: [s.minimizeToTray, s.minimizeToTrayHint],
    notifications: [s.notifications, s.notificationsHint],
  };

  let updateHint: string;
  switch (update.status) {
    case 'idle':
      updateHint = t.updates.text;
      break;
    case 'checking':
      updateHint = t.updates.checking;
      break;
    case 'none':
      updateHint = t.updates.upToDate;
      break;
    case 'available':
      updateHint =
        t.updates.available(update.update.version) + (running ? ` ${t.updates.afterOperation}` : '');
      break;
    case 'downloading':
      updateHint = t.updates.downloading(update.percent);
      break;
    case 'failed':
      updateHint = t.updates.failed;
      break;
  }

  return (
    <section className="settings" data-testid="screen-settings">
      <h1 className="settings-title">{s.title}</h1>

      <SettingsGroup label={s.groups.profile} plain>
        <ProfileCard
          preferences={preferences}
          onSave={handlers.saveProfile}
          onChangePhoto={handlers.changePhoto}
          onRemovePhoto={handlers.removePhoto}
        />
      </SettingsGroup>

      <SettingsGroup label={s.groups.account}>
        <SettingsRow
          title={s.language}
          hint={s.languageHint}
          control={
            <SegmentedControl
              label={s.language}
              options={LANGS.map((code) => ({ value: code, label: tableFor(code, 'linux').languageName }))}
              value={lang}
              onChange={setLang}
              testId="language"
            />
          }
        />
        <SettingsRow
          title={s.session}
          hint={s.sessionHint}
          control={
            <LinkButton onClick={handlers.signOut} disabled={running} testId="sign-out">
              {s.signOut}
            </LinkButton>
          }
        />
      </SettingsGroup>

      <SettingsGroup label={s.groups.general}>
        {SWITCHES.map(({ field, whenUnknown }) => (
          <SettingsRow
            key={field}
            title={titles[field][0]}
            hint={titles[field][1]}
            control={
              <ToggleSwitch
                on={preferences ? preferences[field] : whenUnknown}
                onChange={(value) => handlers.toggle(field, value)}
                label={titles[field][0]}
                disabled={!preferences}
                testId={`toggle-${field}`}
              />
            }
          />
        ))}
      </SettingsGroup>

      <SettingsGroup label={s.groups.library}>
        <SettingsRow
          title={s.steam}
          hint={steamPath ? s.steamConnected : s.steamNotFound}
          control={<span className="settings-value">{steamPath ?? '—'}</span>}
        />
        <SettingsRow
          title={s.launchers}
          hint={s.launchersHint}
          control={<span className="settings-value">{s.soon}</span>}
        />
      </SettingsGroup>

      <SettingsGroup label={s.groups.archive}>
        <SettingsRow
          title={s.archiveFolder}
          hint={s.archiveFolderHint}
          control={
            <span className="settings-value-group">
              <span className="settings-value" data-testid="settings-archive-path">
                {archivePath ?? s.notChosen}
              </span>
              <LinkButton onClick={handlers.changeArchive} testId="settings-archive-change">
                {s.change}
              </LinkButton>
            </span>
          }
        />
        <SettingsRow
          title={s.compression}
          hint={s.compressionHint}
          control={
            <SegmentedControl
              label={s.compression}
              options={LEVELS.map((level) => ({ value: level, label: s.compressionLevels[level] }))}
              value={preferences?.compression ?? 'balanced'}
              onChange={handlers.compression}
              disabled={!preferences}
              testId="compression"
            />
          }
        />
      </SettingsGroup>

      <SettingsGroup label={s.groups.safety}>
        <SettingsRow
          title={s.verify}
          hint={s.verifyHint}
          control={<span className="settings-value">{s.alwaysOn}</span>}
        />
        <SettingsRow
          title={s.log}
          hint={s.logHint}
          control={<span className="settings-value">{s.days(props.retentionDays)}</span>}
        />
      </SettingsGroup>

      <SettingsGroup label={s.groups.about}>
        <SettingsRow
          title={s.ivra}
          hint={engineDown ? s.engineOffline : s.buildHint}
          control={
            <span className="settings-value" data-testid="settings-version">
              {appInfo?.version ?? '…'}
            </span>
          }
        />
        <SettingsRow
          title={t.updates.title}
          hint={<span data-testid="update-hint">{updateHint}</span>}
          control={
            update.status === 'available' ? (
              <button
                type="button"
                className="solid-button"
                disabled={running}
                onClick={handlers.installUpdate}
                data-testid="update-install"
              >
                {t.updates.install}
              </button>
            ) : (
              <LinkButton
                onClick={handlers.checkUpdate}
                disabled={update.status === 'checking' || update.status === 'downloading'}
                testId="update-check"
              >
                {t.updates.check}
              </LinkButton>
            )
          }
        />
        <SettingsRow
          title={t.feedback.title}
          hint={withFailure('feedback', t.feedback.text)}
          control={
            <LinkButton onClick={() => attempt('feedback', handlers.sendFeedback)} testId="send-feedback">
              {t.feedback.send}
            </LinkButton>
          }
        />
        <SettingsRow
          title={s.logs}
          hint={withFailure('logs', t.feedback.logsText)}
          control={
            <LinkButton onClick={() => attempt('logs', handlers.openLogs)} testId="open-logs">
              {s.openLogs}
            </LinkButton>
          }
        />
        <SettingsRow
          title={s.setup}
          hint={s.setupHint}
          control={
            <LinkButton onClick={handlers.replayOnboarding} testId="replay-onboarding">
              {s.replay}
            </LinkButton>
          }
        />
        <SettingsRow
          title={s.uninstall}
          hint={withFailure('uninstall', running ? s.uninstallBusy : s.uninstallText)}
          control={
            <LinkButton
              onClick={() => attempt('uninstall', handlers.uninstall)}
              disabled={running}
              danger
              testId="uninstall"
            >
              {s.uninstallButton}
            </LinkButton>
          }
        />
      </SettingsGroup>
    </section>
  );
}
