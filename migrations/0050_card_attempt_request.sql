-- 20261218030000 card attempt request
-- What a request to the card service needs to be asked again exactly as it was sent, so that
-- while the service keeps its Idempotency-Key the register learns what became of it from the
-- service's own answer (the same key and body give back what the first one made):
-- `request_path` and `request_body` as sent.
-- `service_created_at`: the request's time in the service's clock, fixed when it was written
-- from the clock distance the service's last answer before it showed; NULL when no answer had
-- shown one that could be trusted. The key's hour, a list's reach and the late look are read
-- from it, so a station clock set right meanwhile moves none of them.
-- `held_until`: while the service answers the request's key 409 (still being processed), when
-- its key's hour ends in the station's clock: the register decides it by then at the latest,
-- and the texts that wait for it name that time.
ALTER TABLE card_attempts ADD COLUMN request_path TEXT;
ALTER TABLE card_attempts ADD COLUMN request_body TEXT;
ALTER TABLE card_attempts ADD COLUMN service_created_at TEXT;
ALTER TABLE card_attempts ADD COLUMN held_until TEXT;
