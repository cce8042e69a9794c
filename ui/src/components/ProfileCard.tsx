import { useState, type FormEvent } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import type { PreferencesView } from '../types';
import { Avatar } from './Avatar';
import { LinkButton } from './Controls';

export interface ProfileCardProps {
  preferences: PreferencesView | null;
  onSave(name: string, email: string): Promise<void>;
  onChangePhoto(): void;
  onRemovePhoto(): void;
}

/** The profile at the top of the settings: its picture, name and e-mail, edited in place. */
export function ProfileCard({ preferences, onSave, onChangePhoto, onRemovePhoto }: ProfileCardProps) {
  const { t, describe } = useI18n();
  const s = t.settingsPage;
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [saving, setSaving] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const profile = preferences?.profile;
  const displayName = profile?.name || s.defaultName;

  const startEditing = () => {
    setName(profile?.name ?? '');
    setEmail(profile?.email ?? '');
    setFormError(null);
    setEditing(true);
  };

  const save = async (event?: FormEvent) => {
    event?.preventDefault();
    if (saving) return;
    setSaving(true);
    setFormError(null);
    try {
      await onSave(name, email);
      setEditing(false);
    } catch (error) {
      setFormError(describe(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
      <div className={editing ? 'profile-card editing' : 'profile-card'} data-testid="profile-card">
        <Avatar name={displayName} photo={profile?.avatar ?? null} size="lg" />
        {editing ? (
          // The e-mail is stored as typed, so the browser's own check must not stop Enter.
          <form className="profile-form" noValidate onSubmit={(e) => void save(e)}>
            <label className="field">
              <span className="field-label">{s.nameLabel}</span>
              <input
                type="text"
                maxLength={60}
                placeholder={s.namePlaceholder}
                value={name}
                autoFocus
                onChange={(e) => setName(e.target.value)}
                data-testid="profile-name-input"
              />
            </label>
            <label className="field">
              <span className="field-label">{s.emailLabel}</span>
              <input
                type="email"
                maxLength={120}
                placeholder={s.emailPlaceholder}
                value={email}
                onChange={(e) => setEmail(e.target.value)}
                data-testid="profile-email-input"
              />
            </label>
            {formError && (
              <p className="form-error" role="alert" data-testid="profile-error">
                {formError}
              </p>
            )}
            {/* Enter in a field submits the form: that is the save. */}
            <button type="submit" hidden tabIndex={-1} aria-hidden="true" />
          </form>
        ) : (
          <div className="profile-text">
            <div className="profile-display-name">{displayName}</div>
            <div className="profile-email">{profile?.email || s.noEmail}</div>
            {profile?.avatar && (
              <LinkButton onClick={onRemovePhoto} testId="profile-remove-photo">
                {s.removePhoto}
              </LinkButton>
            )}
          </div>
        )}
        <div className="profile-actions">
          {editing ? (
            <>
              <button
                type="button"
                className="outline-button"
                disabled={saving}
                onClick={() => setEditing(false)}
                data-testid="profile-cancel"
              >
                {s.cancel}
              </button>
              <button
                type="button"
                className="solid-button"
                disabled={saving}
                onClick={() => void save()}
                data-testid="profile-save"
              >
                {s.save}
              </button>
            </>
          ) : (
            <>
              <button
                type="button"
                className="outline-button"
                onClick={onChangePhoto}
                data-testid="profile-photo"
              >
                {s.changePhoto}
              </button>
              <button
                type="button"
                className="outline-button"
                onClick={startEditing}
                data-testid="profile-edit"
              >
                {s.editProfile}
              </button>
            </>
          )}
        </div>
      </div>
    </>
  );
}
