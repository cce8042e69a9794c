import type { SettingsHandlers } from '../components/SettingsPage';
import { useI18n } from '../i18n/I18nProvider';
import { confirmDialog, openDialog } from '../ipc/bridge';
import { core } from '../ipc/commands';
import type { AppInfo, PreferencesView } from '../types';
import type { Notices } from './useNotices';
import type { Updater } from './useUpdater';

export interface SettingsInput {
  appInfo: AppInfo | null;
  setPreferences(preferences: PreferencesView | null): void;
  chooseArchiveFolder(): Promise<void>;
  openOnboarding(): void;
  updater: Updater;
  /** A sleep or wake runs now: an update waits for it. */
  busy(): boolean;
  showError: Notices['showError'];
}

const PHOTO_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'gif'];

/** What the settings page's controls do. The core answers each change with the preferences as stored. */
export function useSettingsHandlers(input: SettingsInput): SettingsHandlers {
  const { appInfo, setPreferences, chooseArchiveFolder, openOnboarding, updater, busy, showError } = input;
  const { t } = useI18n();
  const s = t.settingsPage;

  const ask = (title: string, message: string, okLabel: string, cancelLabel: string) =>
    confirmDialog(message, { title, kind: 'warning', okLabel, cancelLabel });

  return {
    toggle: (field, value) => {
      core.updatePreferences({ [field]: value }).then(setPreferences, showError);
    },
    compression: (level) => {
      core.updatePreferences({ compression: level }).then(setPreferences, showError);
    },
    saveProfile: async (name, email) => {
      setPreferences(await core.setProfile(name, email));
    },
    changePhoto: async () => {
      try {
        const source = await openDialog({
          title: s.photoPickerTitle,
          filters: [{ name: s.photoFilter, extensions: PHOTO_EXTENSIONS }],
        });
        if (source === null) return;
        setPreferences(await core.setAvatar(source));
      } catch (error) {
        showError(error);
      }
    },
    removePhoto: () => {
      core.removeAvatar().then(setPreferences, showError);
    },
    signOut: async () => {
      if (
        !(await ask(s.confirmSignOutTitle, s.confirmSignOutBody, s.confirmSignOutOk, s.confirmSignOutCancel))
      )
        return;
      try {
        await core.signOut();
      } catch (error) {
        showError(error);
        return;
      }
      // Signed out: the setup opens even when the profile that is left cannot be read.
      openOnboarding();
      try {
        setPreferences(await core.getPreferences());
      } catch (error) {
        setPreferences(null);
        showError(error);
      }
    },
    changeArchive: () => void chooseArchiveFolder(),
    replayOnboarding: openOnboarding,
    checkUpdate: () => void updater.checkNow(),
    installUpdate: () => {
      if (!busy() && updater.state.status === 'available') void updater.install(updater.state.update);
    },
    sendFeedback: async () => {
      const version = appInfo?.version ?? '?';
      const system = appInfo?.os ?? '?';
      await core.sendFeedback(t.feedback.subject(version), t.feedback.body(version, system));
    },
    openLogs: async () => {
      await core.openLogFolder();
    },
    uninstall: async () => {
      if (
        !(await ask(
          s.confirmUninstallTitle,
          s.confirmUninstallBody,
          s.confirmUninstallOk,
          s.confirmUninstallCancel,
        ))
      )
        return;
      await core.uninstall();
    },
  };
}
